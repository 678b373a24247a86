// Ending the layer's own modal loops from any thread, as a session's end does: the message boxes
// (user/msgbox.cpp) and the file dialogs (shell/filedialog.cpp). Not part of Windows.
#pragma once

namespace platform::user {

// Ends every open message box with the answer it gives when its thread is told to quit: its
// Cancel (OK for a box with only OK), else its last button. The box's caller returns as usual.
void EndMessageBoxes();

}  // namespace platform::user

namespace platform::shell {

// Cancels every open file dialog: the caller's DoModal returns IDCANCEL as usual.
void EndFileDialogs();

}  // namespace platform::shell
