#include "MessageBox.h"

using namespace Qt::StringLiterals;

namespace platform {

QString MessageBox::programTitle()
{
    return u"澄岚MIS"_s;
}

} // namespace platform
