/*
 * Turns an edit's text back into setting bytes; valueTaken builds on bytesFromText and adds the
 * settings file's read-back.
 */
#include "EditedValue.h"

#include "IniText.h"
#include "widgets/TextFromBytes.h"

std::string bytesFromText(const QString &text, const std::string &shownBytes)
{
    if (text == textFromBytes(shownBytes, ByteOrderMark::Drop))
        return shownBytes;
    return text.toStdString();
}

std::string valueTaken(const QString &text, const std::string &shownBytes)
{
    return IniText::readBack(bytesFromText(text, shownBytes));
}
