/*
 * Translates between Qt values and PostgreSQL's text forms for libpq. numberedPlaceholders
 * rewrites a statement's "?" placeholders before it is sent. encode turns each parameter into
 * bytes plus a type number, where 0 leaves the type to the server. decode turns each returned
 * field back into a Qt value by the column's type number.
 */
#include "Postgres.h"

#include <QDateTime>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;

namespace platform::postgres {

namespace {

// The server's type numbers (pg_type.oid) that are read as something other than text.
enum TypeOid : unsigned {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
};

// The date-time form of a parameter: the server reads it as a timestamp where a timestamp stands.
constexpr auto kDateTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";

} // namespace

// Copies the text character by character, and numbers placeholders only outside quotes and
// comments: "SELECT ? WHERE a = '?'" becomes "SELECT $1 WHERE a = '?'".
QString numberedPlaceholders(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int number = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A literal or a quoted name, to its closing quote (a doubled quote stays inside).
            const qsizetype start = i;
            for (++i; i < n; ++i) {
                if (sql.at(i) == c) {
                    // Two quotes in a row ('it''s') are one quote inside the literal: both are
                    // skipped and the scan goes on.
                    if (i + 1 < n && sql.at(i + 1) == c)
                        ++i;
                    else
                        break;
                }
            }
            // When the closing quote is missing, i reaches n, and qMin keeps the copy to the last
            // character, so the rest of the text is copied unchanged.
            out += QStringView(sql).mid(start, qMin(i, n - 1) - start + 1);
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            // The loop's ++i then lands just after the comment's end.
            i = stop - 1;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(u"*/"_s, i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
        } else if (c == u'?') {
            out += u'$' + QString::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

EncodedValue encode(const QVariant& value)
{
    EncodedValue encoded;
    if (!value.isValid() || value.isNull()) {
        encoded.null = true;
        return encoded;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        encoded.data = value.toBool() ? "t" : "f";
        encoded.type = kBool;
        break;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        encoded.data = QByteArray::number(value.toLongLong());
        // Every signed type, and the narrower unsigned ones, fit a bigint and go as its decimal
        // text.
        encoded.type = kInt8;
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Past the largest bigint: the server takes it as a numeric.
        encoded.data = QByteArray::number(value.toULongLong());
        encoded.type = kNumeric;
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        // 17 significant digits are enough to carry any double's exact value across.
        encoded.data = QByteArray::number(value.toDouble(), 'g', 17);
        encoded.type = kFloat8;
        break;
    case QMetaType::QDateTime:
        // No type and no offset are sent, so the server reads the wall-clock time where a
        // timestamp stands.
        encoded.data = value.toDateTime().toString(QLatin1StringView(kDateTimeFormat)).toLatin1();
        break;
    case QMetaType::QDate:
        encoded.data = value.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QTime:
        encoded.data = value.toTime().toString(u"HH:mm:ss.zzz"_s).toLatin1();
        break;
    case QMetaType::QByteArray:
        encoded.data = value.toByteArray();
        encoded.type = kBytea;
        // The raw bytes go in binary format, so they need no escaping.
        encoded.binary = true;
        break;
    default:
        encoded.data = value.toString().toUtf8();
        break;
    }
    return encoded;
}

QVariant decode(unsigned type, const char* text, int length)
{
    // Wraps the server's buffer without copying it; it is read only during this call.
    const QByteArray bytes = QByteArray::fromRawData(text, length);
    bool ok = false;
    switch (type) {
    case kBool:
        return length > 0 && text[0] == 't';
    case kInt8: {
        const qlonglong n = bytes.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(QString::fromLatin1(bytes));
    }
    case kInt2:
    case kInt4:
    case kOid: {
        const int n = bytes.toInt(&ok);
        // An oid above the int range (3000000000) fails toInt and is returned as a long long.
        return ok ? QVariant(n) : QVariant(bytes.toLongLong());
    }
    case kFloat4:
    case kFloat8:
    case kNumeric: {
        const double d = bytes.toDouble(&ok);
        return ok ? QVariant(d) : QVariant(QString::fromLatin1(bytes));
    }
    case kDate:
        return QDate::fromString(QString::fromLatin1(bytes), Qt::ISODate);
    case kTime:
        return QTime::fromString(QString::fromLatin1(bytes), Qt::ISODateWithMs);
    case kTimeTz: {
        // "08:30:00+08": the time of day, without its offset.
        qsizetype end = bytes.size();
        // The search starts at the second character, and it cuts at the first sign it finds.
        for (qsizetype i = 1; i < bytes.size(); ++i)
            if (bytes.at(i) == '+' || bytes.at(i) == '-') {
                end = i;
                break;
            }
        return QTime::fromString(QString::fromLatin1(bytes.left(end)), Qt::ISODateWithMs);
    }
    case kTimestamp:
    case kTimestampTz: {
        // "2026-03-01 08:30:00", with the offset after it for a column with a time zone ("…+08" or "…+05:30").
        QString s = QString::fromLatin1(bytes);
        // The space between date and time becomes ISO's "T": "2026-03-01 08:30:00" gives
        // "2026-03-01T08:30:00".
        if (s.size() > 10)
            s[10] = u'T';
        // An offset of hours alone ("+08") gets ":00"; "+05:30" already has its colon in that
        // place and stays as it is.
        if (type == kTimestampTz && s.size() > 3 && (s.at(s.size() - 3) == u'+' || s.at(s.size() - 3) == u'-'))
            s += u":00"_s; // the offset's minutes, which ISO 8601 wants
        const QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        return type == kTimestampTz ? QVariant(dt.toLocalTime()) : QVariant(dt);
    }
    case kBytea: {
        size_t size = 0;
        // The text form of bytea is escaped, and libpq allocates the unescaped bytes; they are
        // copied into the QByteArray and then freed with PQfreemem.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        const QByteArray data(reinterpret_cast<const char*>(raw), qsizetype(size));
        PQfreemem(raw);
        return data;
    }
    default:
        return QString::fromUtf8(text, length);
    }
}

} // namespace platform::postgres
