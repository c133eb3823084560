#pragma once

#include "core/sefta_export.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// A band above a page's list or form saying that what it shows is no longer what is stored (another person changed
// or removed it, or a save was refused for that reason), with an "إعادة التحميل" button. Hidden until shown; the
// page hides it again once it has read the record anew.
class SEFTA_APP_EXPORT SeftaStaleNotice : public QFrame
{
    Q_OBJECT
public:
    static inline const QString reloadText = QStringLiteral("إعادة التحميل");

    explicit SeftaStaleNotice(QWidget *parent = nullptr);

    void showText(const QString &text);
    void dismiss();
    QString text() const;
    QPushButton *reloadButton() const { return m_reload; }

signals:
    void reloadRequested();

private:
    QLabel *m_text = nullptr;
    QPushButton *m_reload = nullptr;
};
