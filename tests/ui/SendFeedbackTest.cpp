/*
 * Pins the exact wording that SendFeedback gives the user about lines that were not sent, still
 * wait or reached only some addresses. Refusals are table driven: each row pairs a hand-filled
 * SendResult with its full text, and one slot compares them. The remaining texts are checked by
 * direct calls. Strings are compared whole, so a change of wording or punctuation must be made
 * here too.
 */
#include "SendFeedback.h"

#include <QTest>

namespace {

SendResult::AddressFailure failure(std::string address, int code, std::string description)
{
    return { std::move(address), code, std::move(description) };
}

} // namespace

// Lets QTest carry a SendResult in a column and QFETCH take it out again; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(SendResult)

class SendFeedbackTest : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data()
    {
        QTest::addColumn<SendResult>("result");
        QTest::addColumn<QString>("text");

        SendResult tooLong;
        tooLong.status = SendResult::Status::TooLong;
        tooLong.bytes = 300;
        QTest::newRow("too long") << tooLong
                                  << QStringLiteral("Not sent: the line is 300 bytes long, and no "
                                                    "copy shows more than 255");

        // The result carries no limit of 16, so that number must come from the code under test, as
        // does 255 in the row above.
        SendResult busy;
        busy.status = SendResult::Status::Busy;
        busy.waitingFor = { "pc-lisa.lan", "far.lan" };
        QTest::newRow("too many lines wait")
            << busy
            << QStringLiteral("Not sent: 16 lines already wait for the address of pc-lisa.lan, "
                              "far.lan");

        SendResult oneAddress;
        oneAddress.status = SendResult::Status::Failed;
        oneAddress.code = 10051;
        oneAddress.description = "Network is unreachable";
        oneAddress.addressCount = 1;
        oneAddress.failures = { failure("10.9.9.9", 10051, "Network is unreachable") };
        QTest::newRow("the only address failed")
            << oneAddress << QStringLiteral("Not sent: Send Error #10051 (Network is unreachable)");

        SendResult everyAddress;
        everyAddress.status = SendResult::Status::Failed;
        everyAddress.code = 10051;
        everyAddress.description = "Network is unreachable";
        everyAddress.addressCount = 2;
        everyAddress.failures = { failure("far.lan", 10051, "Network is unreachable"),
            failure("10.9.9.9", 10065, "No route to host") };
        QTest::newRow("every address of a list failed")
            << everyAddress
            << QStringLiteral("Not sent to far.lan: Send Error #10051 (Network is unreachable); "
                              "not sent to 10.9.9.9: Send Error #10065 (No route to host)");

        // The copy keeps code 10051 for the whole result, yet the text shows 10049: with two
        // addresses the numbers come from the failures.
        SendResult emptyAddress = everyAddress;
        emptyAddress.failures = { failure("", 10049, "Can't assign requested address"),
            failure("10.9.9.9", 10065, "No route to host") };
        QTest::newRow("an empty address shows as two quotes")
            << emptyAddress
            << QStringLiteral("Not sent to \"\": Send Error #10049 (Can't assign requested "
                              "address); not sent to 10.9.9.9: Send Error #10065 (No route to "
                              "host)");

        // The count of 2 makes the text name the address, even with one failure listed. Byte E9
        // followed by a dot is not valid UTF-8, and is expected as U+00E9.
        SendResult notUtf8 = oneAddress;
        notUtf8.addressCount = 2;
        notUtf8.failures = { failure("caf\xe9.lan", 10051, "Network is unreachable") };
        QTest::newRow("a name that is not UTF-8 shows byte for byte")
            << notUtf8
            << QStringLiteral("Not sent to caf\u00e9.lan: Send Error #10051 (Network is "
                              "unreachable)");
    }

    void refusals()
    {
        QFETCH(SendResult, result);
        QFETCH(QString, text);
        QCOMPARE(SendFeedback::refusalText(result), text);
    }

    void partialFailuresWaitingAndTheExitQuestion()
    {
        SendResult sent;
        sent.status = SendResult::Status::Sent;
        sent.addressCount = 3;
        QCOMPARE(SendFeedback::addressFailuresText(sent), QString());
        // One failure out of three addresses: the line counts as sent, and only the address that
        // failed is named.
        sent.failures = { failure("10.9.9.9", 10065, "No route to host") };
        QCOMPARE(SendFeedback::addressFailuresText(sent),
            QStringLiteral("Not sent to 10.9.9.9: Send Error #10065 (No route to host)"));

        QCOMPARE(SendFeedback::waitingText({ "pc-lisa.lan" }),
            QStringLiteral("Waiting for the address of pc-lisa.lan"));
        QCOMPARE(SendFeedback::waitingText({ "a.lan", "b.lan" }),
            QStringLiteral("Waiting for the address of a.lan, b.lan"));

        // The line count picks the singular or plural, not the number of names: 1 gives "line
        // still waits", 3 gives "lines still wait" with two names.
        QCOMPARE(SendFeedback::unsentLinesQuestion(1, { "pc-lisa" }),
            QStringLiteral("1 line still waits for the address of pc-lisa and will not be sent. "
                           "Exit anyway?"));
        QCOMPARE(SendFeedback::unsentLinesQuestion(3, { "pc-lisa", "far.lan" }),
            QStringLiteral("3 lines still wait for the address of pc-lisa, far.lan and will not be "
                           "sent. Exit anyway?"));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SendFeedbackTest)
#include "SendFeedbackTest.moc"
