#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TDRLabel;
class TURLLabel;

// The About box: the program's name, version and icon, a credit line that opens a mail to the
// maker, and a link to the maker's homepage. Created hidden once; closing it only hides it.
class TAbout_Form : public QDialog
{
    Q_OBJECT

public:
    static inline const QString makerMail = QStringLiteral("oskarn@example.org");
    static inline const QString homepageCaption = QStringLiteral("http://example.org");
    static inline const QString homepageURL = QStringLiteral("example.org");

    explicit TAbout_Form(QWidget *parent = nullptr);

    // The mail link that a click on the credit line opens.
    static QString mailLink();

    void FormCreate();
    void DRLabel1Click();
    // Returns whether the key was taken.
    bool BitBtn1KeyPress(QChar key);

    void setVisible(bool visible) override;

    QLabel *Label1 = nullptr;
    QWidget *Bevel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label3 = nullptr;
    TDRLabel *DRLabel1 = nullptr;
    TURLLabel *URLLabel1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool placed_ = false;
};
