#pragma once

#include <QList>
#include <QStringView>
#include <QUrl>

// Where received text holds a link that a click may open: http://, https:// and ftp:// with
// something after the two slashes, and mailto: with something after the colon. A link begins at
// a word's start and runs to the next blank, quote, angle bracket or control picture; the
// punctuation that ends a sentence, and a closing bracket that has no opening one inside the
// link, are not part of it.
struct LinkSpan
{
    qsizetype start = 0;
    qsizetype length = 0;

    bool contains(qsizetype index) const { return index >= start && index < start + length; }
    bool operator==(const LinkSpan &) const = default;
};

QList<LinkSpan> findLinks(QStringView text);

// The link's address, or an empty URL when the text makes none of the four kinds.
QUrl linkUrl(QStringView link);
