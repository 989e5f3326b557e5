// The history's chart as a picture: the VGA's 720x400 in the PC's own colours
// and font, the rising and the falling sweep apart over one axis of time, a
// colour and a marker per ear, the setups under the chart.
#pragma once

#include <span>

#include "platform/host/history/history_summary.h"
#include "platform/host/text_mode/text_mode_picture.h"

namespace host {

Picture DrawHistory(const History& history);

}  // namespace host
