#pragma once

#include <QString>

class QLineEdit;

namespace platform {

// Overwrites the characters of text with zeros where they lie, so that every copy sharing them is wiped as well,
// then empties text. Text of a literal lies in read-only memory and is left alone.
void wipe(QString& text);

// Wipes the text a box holds, then empties the box. Its undo history is cleared with it.
void wipe(QLineEdit* box);

} // namespace platform
