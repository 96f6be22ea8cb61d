#pragma once

#include <QString>

namespace platform {

// Overwrites the characters of text with zeros where they lie, so that every copy sharing them is wiped as well,
// then empties text. Text of a literal lies in read-only memory and is left alone.
void wipe(QString& text);

} // namespace platform
