#pragma once

#include "widgets/WindowPlacement.h"

#include <QDialog>

class QLabel;
class QPushButton;
class ShadowLabel;
class UrlLabel;

// The About box: the program's name, version and icon, a credit line that opens a mail to the
// maker, and a link to the maker's homepage. Created hidden once; closing it only hides it.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void openLink(const QString &target);

private:
    QLabel *titleLabel_ = nullptr;
    QWidget *separator_ = nullptr;
    QLabel *iconLabel_ = nullptr;
    QLabel *visitLabel_ = nullptr;
    ShadowLabel *creditLabel_ = nullptr;
    UrlLabel *homepageLabel_ = nullptr;
    QLabel *versionLabel_ = nullptr;
    QPushButton *okButton_ = nullptr;
    FirstShowingPlacement placement_;
};
