#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// A teacher sends an annual or monthly plan to the school's committee as a file: typed on the page (stored as a
// text file) or a PDF. A send keeps its row id and upload until an input changes, so a retry after a failure
// repeats only what failed and never makes a second row.
class SEFTA_APP_EXPORT TeacherPlanFilePage : public QWidget
{
    Q_OBJECT
public:
    TeacherPlanFilePage(QStringList schoolIds, QString planType, QWidget *parent = nullptr);

    static QString monthName(int month);
    QCoro::Task<> submit();
    QCoro::Task<> pick();
    // Forgets the cached upload and takes a new row id.
    void draft();
    QString draftId() const { return m_draftId; }
    int uploads() const { return m_uploads; }

private:
    QCoro::Task<> load();
    void fillSubjects();
    void syncSource();
    void setBusy(bool busy);
    QString planType() const;
    bool written() const;

    QStringList m_schoolIds;
    QJsonObject m_teacher;
    QString m_draftId;
    std::optional<QJsonObject> m_reply;
    QByteArray m_pdfBytes;
    QString m_pdfName;
    bool m_busy = false;
    int m_uploads = 0;
    QComboBox *m_school = nullptr;
    QComboBox *m_subject = nullptr;
    QComboBox *m_type = nullptr;
    QPushButton *m_writtenSource = nullptr;
    QPushButton *m_pdfSource = nullptr;
    QWidget *m_writtenBox = nullptr;
    QWidget *m_pdfBox = nullptr;
    QCheckBox *m_multiMonth = nullptr;
    QComboBox *m_year = nullptr;
    QComboBox *m_from = nullptr;
    QComboBox *m_to = nullptr;
    QLabel *m_toLabel = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_pickButton = nullptr;
    QPushButton *m_send = nullptr;
};
