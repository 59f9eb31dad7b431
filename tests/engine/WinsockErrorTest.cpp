/*
 * Checks the two halves of the error translation: a system errno becomes a Winsock number, and a
 * Winsock number becomes the text shown for it. Both are table-driven, with rows for mapped
 * values, for numbers in the gaps and for extremes. A final sweep joins the two functions, so a
 * code added to the first without a text in the second fails.
 */
#include "WinsockError.h"

#include <QTest>

#include <cerrno>
#include <climits>
#include <cstring>

class WinsockErrorTest : public QObject
{
    Q_OBJECT

private slots:
    void errnoMapping_data();
    void errnoMapping();
    void errorText_data();
    void errorText();
    void everyMappedErrnoHasAText();
};

void WinsockErrorTest::errnoMapping_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<int>("code");

    // Streams the columns in the order they were added above; the name only labels the row in the
    // test report.
    const auto row
        = [](const char *name, int errnum, int code) { QTest::newRow(name) << errnum << code; };
    row("EINTR", EINTR, 10004);
    row("EBADF", EBADF, 10009);
    row("EACCES", EACCES, 10013);
    row("EFAULT", EFAULT, 10014);
    row("EINVAL", EINVAL, 10022);
    // The limit on open files of the process and that of the whole system share one Winsock code.
    row("EMFILE", EMFILE, 10024);
    row("ENFILE", ENFILE, 10024);
    // This and EAGAIN are the same number on Linux, so both rows must expect the same code.
    row("EWOULDBLOCK", EWOULDBLOCK, 10035);
    row("EAGAIN", EAGAIN, 10035);
    row("EINPROGRESS", EINPROGRESS, 10036);
    row("EALREADY", EALREADY, 10037);
    row("ENOTSOCK", ENOTSOCK, 10038);
    row("EDESTADDRREQ", EDESTADDRREQ, 10039);
    row("EMSGSIZE", EMSGSIZE, 10040);
    row("EPROTOTYPE", EPROTOTYPE, 10041);
    row("ENOPROTOOPT", ENOPROTOOPT, 10042);
    row("EPROTONOSUPPORT", EPROTONOSUPPORT, 10043);
    row("ESOCKTNOSUPPORT", ESOCKTNOSUPPORT, 10044);
    // On Linux this equals ENOTSUP, so these two rows cannot differ either.
    row("EOPNOTSUPP", EOPNOTSUPP, 10045);
    row("ENOTSUP", ENOTSUP, 10045);
    row("EPFNOSUPPORT", EPFNOSUPPORT, 10046);
    row("EAFNOSUPPORT", EAFNOSUPPORT, 10047);
    row("EADDRINUSE", EADDRINUSE, 10048);
    row("EADDRNOTAVAIL", EADDRNOTAVAIL, 10049);
    row("ENODEV, an IPv6 scope id that names no interface", ENODEV, 10049);
    row("ENETDOWN", ENETDOWN, 10050);
    row("ENETUNREACH", ENETUNREACH, 10051);
    row("ENETRESET", ENETRESET, 10052);
    row("ECONNABORTED", ECONNABORTED, 10053);
    row("ECONNRESET", ECONNRESET, 10054);
    row("ENOBUFS", ENOBUFS, 10055);
    row("EISCONN", EISCONN, 10056);
    row("ENOTCONN", ENOTCONN, 10057);
    // Both this and EPIPE stand for sending after the connection was shut down, and both give
    // 10058.
    row("ESHUTDOWN", ESHUTDOWN, 10058);
    row("EPIPE", EPIPE, 10058);
    row("ETOOMANYREFS", ETOOMANYREFS, 10059);
    row("ETIMEDOUT", ETIMEDOUT, 10060);
    row("ECONNREFUSED", ECONNREFUSED, 10061);
    row("ELOOP", ELOOP, 10062);
    row("ENAMETOOLONG", ENAMETOOLONG, 10063);
    row("EHOSTDOWN", EHOSTDOWN, 10064);
    row("EHOSTUNREACH", EHOSTUNREACH, 10065);
    row("ENOTEMPTY", ENOTEMPTY, 10066);
    row("EUSERS", EUSERS, 10068);
    row("EDQUOT", EDQUOT, 10069);
    row("ESTALE", ESTALE, 10070);
    row("EREMOTE", EREMOTE, 10071);
    row("EPERM from a packet filter reads as permission denied", EPERM, 10013);
    row("ENOMEM reads as no buffer space", ENOMEM, 10055);
    // An errno without a counterpart passes through unchanged, so ENOENT, 2 on Linux, stays 2.
    row("unmapped ENOENT keeps its own number", ENOENT, ENOENT);
    row("unmapped ENOSYS keeps its own number", ENOSYS, ENOSYS);
    // An errno of 0 must not come out as 0, which the text table below shows as "OK".
    row("failure without a cause is still a failure", 0, -1);
}

void WinsockErrorTest::errnoMapping()
{
    QFETCH(int, errnum);
    QFETCH(int, code);
    QCOMPARE(winsockErrorFromErrno(errnum), code);
}

void WinsockErrorTest::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // The texts are compared letter for letter, including the odd capitals and the missing blank,
    // so tidying one in the code fails its row.
    const auto row = [](const char *name, int code, const char *text) {
        QTest::newRow(name) << code << QString::fromLatin1(text);
    };
    row("success", 0, "OK");
    row("first code", 10004, "Interrupted system call");
    row("datagram too long", 10040, "Message too long");
    row("capital S in Socket", 10041, "Protocol wrong type for Socket");
    row("address in use", 10048, "Address already in use");
    row("address not local", 10049, "Can't assign requested address");
    row("capital B in Buffer", 10055, "No Buffer space available");
    row("empty datagram", 10057, "Socket is not connected");
    row("no blank after the colon", 10059, "Too many references:can't splice");
    row("too many processes", 10067, "Too many processes");
    row("last of the errno block", 10071, "Too many levels of remote in path");
    // The rows around the gaps pin the edges of each block: 10071 has a text and 10072 has none;
    // 10093 has one and 10094 has none.
    row("gap after the errno block", 10072, "Not a Winsock error (10072)");
    row("gap before the system codes", 10090, "Not a Winsock error (10090)");
    row("network subsystem", 10091, "Network subsystem is unusable");
    row("not initialised", 10093, "Winsock not initialized");
    row("gap after not initialised", 10094, "Not a Winsock error (10094)");
    row("disconnect", 10101, "WSAEDISCON-10101");
    row("host not found", 11001, "Host not found");
    row("last code", 11004, "Valid name, no data record of requested type");
    row("after the last code", 11005, "Not a Winsock error (11005)");
    // An errno that kept its own number is not looked up as a system error; its number appears in
    // the fallback text.
    row("small number", 5, "Not a Winsock error (5)");
    row("negative number", -1, "Not a Winsock error (-1)");
    // The lowest integer has no positive counterpart, so formatting that negated the number first
    // would go wrong here.
    row("lowest integer", INT_MIN, "Not a Winsock error (-2147483648)");
}

void WinsockErrorTest::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(winsockErrorText(code)), text);
}

// An errno value either keeps its own number or becomes a Winsock code that has a text of its
// own, so no failure the system gives is shown as "Not a Winsock error" with a Winsock number.
void WinsockErrorTest::everyMappedErrnoHasAText()
{
    // 4095 is the highest errno the Linux kernel returns. The loop starts at 1 because 0 maps to
    // -1, which the check on the code would reject.
    for (int errnum = 1; errnum < 4096; ++errnum) {
        const int code = winsockErrorFromErrno(errnum);
        // Unmapped numbers are allowed to have no text.
        if (code == errnum)
            continue;
        // A changed number must land in the Winsock range; one mapped to -1, for example, fails
        // here before its text is looked up.
        QVERIFY2(
            code >= 10000, qPrintable(QStringLiteral("errno %1 gave %2").arg(errnum).arg(code)));
        // The fallback text begins with these words, so finding them means that the code has no
        // entry. The message names the errno, its system description and the code.
        QVERIFY2(!QString::fromStdString(winsockErrorText(code)).startsWith(u"Not a Winsock"),
            qPrintable(QStringLiteral("errno %1 (%2) gave %3 without a text")
                           .arg(errnum)
                           .arg(QString::fromLocal8Bit(std::strerror(errnum)))
                           .arg(code)));
    }
}

QTEST_GUILESS_MAIN(WinsockErrorTest)
#include "WinsockErrorTest.moc"
