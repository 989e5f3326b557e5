"""The check-up on the page as a phone held upright, in chromium's emulation
of its screen and touch: every answer a tap, the answers under the thumb.

    python3 check_up_phone_test.py --page build-web/page --tonalux build/tonalux [Case.test_name]
"""

import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_up_page_test  # noqa: E402
import page_test  # noqa: E402
import phone_test  # noqa: E402


class CheckUpPhoneTest(check_up_page_test.CheckUpSteps):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tonalux_check_up_phone_")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_whole_check_up_tapped_through_as_a_phone(self):
        with page_test.Page(f"?check-up-seed={check_up_page_test.CHECK_UP_ID}",
                            **phone_test.PHONE) as page:
            hands = check_up_page_test.Finger(page)
            self.start(page, hands)
            page.settled("checkUpEars.untilPrompt('Tone 1 of 9:')")
            # The answers at the foot of the screen, each big enough for a thumb.
            buttons = page.evaluate(
                "[...document.querySelectorAll('#check-up-answers button')].filter(b => "
                "!b.hidden).map(b => (r => [b.textContent, r.height, r.bottom])"
                "(b.getBoundingClientRect()))")
            self.assertEqual([name for name, _, _ in buttons],
                             ["L left", "R right", "B both", "N nothing", "Esc leave"])
            self.assertTrue(all(height >= 44 for _, height, _ in buttons), buttons)
            self.assertGreater(max(bottom for _, _, bottom in buttons), 844 * 0.85, buttons)
            # The question in sight above them.
            self.assertLessEqual(page.evaluate("document.getElementById('check-up-prompt')"
                                               ".getBoundingClientRect().bottom"),
                                 page.evaluate("document.getElementById('check-up-answers')"
                                               ".getBoundingClientRect().top"))
            check_up_page_test.shot(page, "phone-step1")
            self.whole(page, hands, started=True)


if __name__ == "__main__":
    page_test.main()
