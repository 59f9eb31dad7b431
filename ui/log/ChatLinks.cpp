/*
 * Finds links by stepping from colon to colon, matching a scheme name that ends there, then
 * extending the body rightward and trimming its tail. linkUrl() parses one such piece of text and
 * checks the resulting scheme against the same table, so both functions accept the same schemes.
 */
#include "ChatLinks.h"

#include <QString>

#include <array>

namespace {

struct Scheme
{
    QLatin1StringView name; // without the colon
    bool slashes; // whether "//" must follow the colon
};

constexpr std::array schemes { Scheme { QLatin1StringView("https"), true },
    Scheme { QLatin1StringView("http"), true }, Scheme { QLatin1StringView("ftp"), true },
    Scheme { QLatin1StringView("mailto"), false } };

bool isSchemeChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'+' || ch == u'-' || ch == u'.';
}

// Whether the character ends a link: blanks, quotes, angle brackets, and what the log shows in
// place of control characters.
bool endsLink(QChar ch)
{
    const char16_t code = ch.unicode();
    return ch.isSpace() || code < 0x20 || code == u'"' || code == u'<' || code == u'>'
        || code == u'`' || (code >= 0x2400 && code <= 0x243F) || code == 0xFFFD;
}

bool isTrailingPunctuation(QChar ch)
{
    return ch == u'.' || ch == u',' || ch == u';' || ch == u':' || ch == u'!' || ch == u'?'
        || ch == u'\'';
}

// Drops a closing bracket at the end that has no opening one within the link.
bool isUnmatchedClosing(QStringView link)
{
    const QChar last = link.back();
    QChar open;
    if (last == u')')
        open = u'(';
    else if (last == u']')
        open = u'[';
    else if (last == u'}')
        open = u'{';
    else
        return false;
    return link.count(open) < link.count(last);
}

} // namespace

QList<LinkSpan> findLinks(QStringView text)
{
    QList<LinkSpan> spans;
    qsizetype from = 0;
    for (qsizetype colon = text.indexOf(u':', from); colon >= 0; colon = text.indexOf(u':', from)) {
        from = colon + 1;
        for (const Scheme &scheme : schemes) {
            const qsizetype start = colon - scheme.name.size();
            if (start < 0 || (start > 0 && isSchemeChar(text[start - 1])))
                continue;
            if (text.mid(start, scheme.name.size()).compare(scheme.name, Qt::CaseInsensitive) != 0)
                continue;
            qsizetype body = colon + 1;
            if (scheme.slashes) {
                if (!text.mid(body).startsWith(u"//"))
                    continue;
                body += 2;
            }
            qsizetype end = body;
            while (end < text.size() && !endsLink(text[end]))
                ++end;
            while (end > body
                && (isTrailingPunctuation(text[end - 1])
                    || isUnmatchedClosing(text.mid(start, end - start))))
                --end;
            if (end == body)
                break;
            spans.append({ start, end - start });
            from = end;
            break;
        }
    }
    return spans;
}

QUrl linkUrl(QStringView link)
{
    QUrl url(link.toString(), QUrl::TolerantMode); // not const: returned by moving
    if (!url.isValid())
        return {};
    for (const Scheme &scheme : schemes) {
        if (url.scheme().compare(scheme.name, Qt::CaseInsensitive) == 0)
            return url;
    }
    return {};
}
