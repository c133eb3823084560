#pragma once

#include "core/sefta_export.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SeftaModal;

// The pages of one archived exam over all the records it is spread over, numbered as one sequence: each page can be
// deleted (a record losing its last page is deleted) or replaced by a newly picked image in its place. Failures are
// told in the dialog's status and keep the last good state; "تم" closes it with true. The media files of removed or
// replaced pages stay stored.
class SEFTA_APP_EXPORT QuestionArchiveManageDialog : public SeftaDialogCard
{
    Q_OBJECT
public:
    struct Page
    {
        int record = 0;
        int image = 0;
        QString documentId;
        QJsonObject entry;
    };

    static SeftaModal *open(QWidget *context, QString year, QString label, QList<QJsonObject> records);
    static QCoro::Task<bool> ask(QWidget *context, QString year, QString label, QList<QJsonObject> records);

    QuestionArchiveManageDialog(QString year, QString label, QList<QJsonObject> records, QWidget *parent = nullptr);

    QList<Page> pages() const;
    QString status() const;
    QCoro::Task<> deletePage(int position);
    QCoro::Task<> replacePage(int position);

private:
    void draw();
    void setBusy(bool busy, const QString &status);
    QCoro::Task<> loadThumb(QPointer<QLabel> label, QString url);

    QList<QJsonObject> m_records;
    bool m_busy = false;
    QString m_status;
    QProgressBar *m_bar = nullptr;
    QLabel *m_statusLabel = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_done = nullptr;
};
