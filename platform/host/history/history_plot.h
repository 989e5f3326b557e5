// The history's chart as a picture: the VGA's 720x400 in the PC's own colours
// and font, the rising and the falling sweep apart, one colour per ear, dated
// axes.
#pragma once

#include <span>

#include "platform/host/history/history_summary.h"
#include "platform/host/text_mode/text_mode_picture.h"

namespace host {

Picture DrawHistory(std::span<const Series> series);

}  // namespace host
