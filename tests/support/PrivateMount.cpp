#include "PrivateMount.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool PrivateMount::enterOwnNamespace()
{
    return ::getuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

PrivateMount::PrivateMount(const QString &folder, const QString &options)
    : folder_(QFile::encodeName(folder))
{
    if (::mount("tmpfs", folder_.constData(), "tmpfs", 0, QFile::encodeName(options).constData())
        != 0)
        error_ = QString::fromLocal8Bit(std::strerror(errno));
}

PrivateMount::~PrivateMount()
{
    if (error_.isEmpty())
        ::umount2(folder_.constData(), MNT_DETACH);
}
