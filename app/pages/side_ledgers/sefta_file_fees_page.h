#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// The accounts department's overview of file-opening fees: choose a school, a grade and a section (by cards or by
// drop-down lists), and see that section's students with their fee, the school's and the section's totals, a name
// search, and the file-fee dialog for each student. A fee whose student moved to another school or whose record is
// gone shows under "سجلات سابقة" and can still be refunded. Nothing loads until a school is chosen.
class SEFTA_APP_EXPORT SeftaFileFeesPage : public QWidget
{
    Q_OBJECT
public:
    struct School
    {
        QString id;
        QString name;
    };

    // The owner key passed on to the dialog, and the owner's school documents (with _documentId and name).
    SeftaFileFeesPage(QString investorKey, const QList<QJsonObject> &schools, QWidget *parent = nullptr);

    // Loads the chosen school's students and fees again (the refresh button, "إعادة المحاولة", after the dialog).
    QCoro::Task<> load();
    void chooseSchool(const std::optional<QString> &schoolId);
    void chooseGrade(const QString &grade);
    void chooseSection(const QString &section);
    void setCardMode(bool cards);
    // The lists a load would read, given directly (tests and screenshots of a page with its data in place).
    void setData(const QList<QJsonObject> &students, const QList<QJsonObject> &fees);

    const QList<School> &schools() const { return m_schools; }
    bool isLoading() const { return m_loading; }
    bool isCardMode() const { return m_cardMode; }
    const std::optional<QString> &schoolId() const { return m_schoolId; }
    const std::optional<QString> &grade() const { return m_grade; }
    const std::optional<QString> &section() const { return m_section; }
    const std::optional<QString> &error() const { return m_error; }
    QString query() const { return m_query; }
    QLineEdit *searchField() const { return m_search; }
    QString schoolName() const;

signals:
    // After every rebuild of the content (tests wait for it).
    void rebuilt();

private:
    void rebuild();
    void rebuildStudents();
    void clearSearch();
    QCoro::Task<> openDialog(QString studentId, QString studentName);
    QWidget *headerCard(QWidget *parent);
    QWidget *breadcrumbs(QWidget *parent);
    QWidget *totalsCard(QWidget *parent);
    QWidget *listsCard(QWidget *parent);
    QWidget *choiceGrid(QWidget *parent);
    QWidget *studentCard(const QJsonObject &row, QWidget *parent);

    QString m_investorKey;
    QList<School> m_schools;

    bool m_loading = false;
    bool m_cardMode = true;
    std::optional<QString> m_error;
    QString m_query;
    std::optional<QString> m_schoolId;
    std::optional<QString> m_grade;
    std::optional<QString> m_section;
    QList<QJsonObject> m_students;
    QList<QJsonObject> m_fees;

    QToolButton *m_refresh = nullptr;
    QVBoxLayout *m_top = nullptr;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_bottom = nullptr;
};
