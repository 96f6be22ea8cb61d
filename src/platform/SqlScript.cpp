/*
 * Splits SQL text into statements in one pass, tracking only whether it is inside a single-quoted
 * string.
 */
#include "SqlScript.h"

namespace platform {

QStringList splitSqlScript(const QString& script)
{
    QStringList statements;
    QString current;
    bool inString = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (inString) {
            current += c;
            if (c == u'\'')
                inString = false; // a doubled quote re-enters at once
            continue;
        }
        // A -- comment is skipped up to its newline, which stays so the statement's line breaks
        // survive; a semicolon inside it splits nothing.
        if (c == u'-' && i + 1 < script.size() && script.at(i + 1) == u'-') {
            while (i < script.size() && script.at(i) != u'\n')
                ++i;
            current += u'\n';
            continue;
        }
        if (c == u';') {
            // Empty pieces, as from ";;" or a trailing ";", are dropped.
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        if (c == u'\'')
            inString = true;
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

} // namespace platform
