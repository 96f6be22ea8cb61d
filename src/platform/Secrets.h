#pragma once

#include <QString>

namespace platform {

// Overwrites the characters of text with zeros where they lie, so that every copy sharing them is wiped as well,
// then empties text. The whole block is overwritten, not only the characters text now holds: what an earlier
// clear(), chop() or remove() cut off stays in the block until then. Text of a literal lies in read-only memory and is
// left alone.
void wipe(QString& text);

} // namespace platform
