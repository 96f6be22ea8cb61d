#pragma once

class QLineEdit;

namespace platform {

// Wipes the text a box holds, then empties the box. Its undo history is cleared with it.
void wipe(QLineEdit* box);

} // namespace platform
