#pragma once

class QLineEdit;

namespace platform {

// Wipes the text a box holds and the characters its undo history kept, then empties the box and its history.
void wipe(QLineEdit* box);

} // namespace platform
