#include "WipeBox.h"

#include "platform/Secrets.h"

#include <QLineEdit>

namespace platform {

namespace {

// The undo history keeps one entry for each character typed, removed or cleared, and emptying it keeps their memory:
// the filler edits below leave about twice this many entries over them, enough for a password typed several times
// over, corrections included.
constexpr int kHistoryOverwrite = 256;

} // namespace

void wipe(QLineEdit* box)
{
    // The box hands out its own buffer, shared: this overwrites the text where it lies. (Its clear() would only let
    // the buffer go, since it hands the removed text to assistive technology first.)
    QString text = box->text();
    wipe(text);
    box->end(false);
    box->insert(QString(kHistoryOverwrite, u' '));
    // Removed in two steps that each keep the box's block: a part of the text, which assistive technology gets as a
    // copy of its own, then the last character.
    box->setSelection(1, int(box->text().size()) - 1);
    box->del();
    box->backspace();
    // Setting the box's own empty text empties the history and keeps the block, with room for the next password: a
    // text that outgrows its block leaves its first characters behind in the old one.
    box->setText(box->text());
}

} // namespace platform
