#pragma once

#include "core/sefta_export.h"
#include "services/distinguished/distinguished_students_service.h"
#include "services/documents/live_stream.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SeftaCardList;
class SeftaStateView;

// The add form of the board: name, average, graduation year and the photo framed to the circle.
class SEFTA_APP_EXPORT DistinguishedStudentForm : public QWidget
{
    Q_OBJECT
public:
    static inline const QString invalidMessage = QStringLiteral("أدخل الاسم والمعدل وسنة التخرج واختر صورة الطالب");
    static inline const QString chooseText = QStringLiteral("اختيار وضبط حدود الصورة");
    static inline const QString chosenText = QStringLiteral("تم ضبط الصورة ✓  تغيير");

    struct Input {
        QString name;
        double average = 0;
        int year = 0;
    };
    // The typed values when every rule holds (name not blank, average 0-100 with "," read as ".", year 2000-2100 in
    // the digits 0-9, an image chosen), else nothing.
    static std::optional<Input> read(const QString &name, const QString &average, const QString &year, bool hasImage);
    // A picture's centred square, at most 1024 pixels, as JPEG (where the cropper starts, and what a picture framed
    // without the dialog gives).
    static QByteArray framed(const QByteArray &picture);

    explicit DistinguishedStudentForm(QString schoolId, QWidget *parent = nullptr);

    QCoro::Task<> pickImage();
    // Adds the entry; true when it was stored (the dialog then closes).
    QCoro::Task<bool> save();
    void setImage(QByteArray jpeg);
    const QByteArray &image() const { return m_image; }
    bool isSaving() const { return m_saving; }

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *averageField() const { return m_average; }
    QLineEdit *yearField() const { return m_year; }
    QPushButton *imageButton() const { return m_imageButton; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    void setButtons(QPushButton *save, QPushButton *cancel);

private:
    void refresh();

    QString m_schoolId;
    QByteArray m_image;
    bool m_saving = false;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_average = nullptr;
    QLineEdit *m_year = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_imageButton = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

// "طلابنا المتميزون": the manager's board of a school's distinguished students (add with a photo, delete).
class SEFTA_APP_EXPORT ManagerDistinguishedStudentsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString addedMessage = QStringLiteral("تمت إضافة الطالب المتميز");

    explicit ManagerDistinguishedStudentsPage(QString schoolId, QWidget *parent = nullptr);

    QCoro::Task<> addStudent();
    QCoro::Task<> deleteStudent(DistinguishedStudent student);
    void showStudents(const QList<DistinguishedStudent> &students);
    const QList<DistinguishedStudent> &students() const { return m_students; }
    QPushButton *addButton() const { return m_add; }
    SeftaStateView *stateView() const;

private:
    QString m_schoolId;
    QList<DistinguishedStudent> m_students;
    QPushButton *m_add = nullptr;
    SeftaCardList *m_list = nullptr;
    StreamSubscription m_sub;
};
