#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class SeftaMessageBar;

// One template card: the type's title and description, the file in use, and the upload and removal buttons with
// their busy states.
class SEFTA_APP_EXPORT PdfTemplateCard : public QWidget
{
    Q_OBJECT
public:
    PdfTemplateCard(const QString &title, const QString &description, const QColor &colour, QWidget *parent = nullptr);

    // fileName empty: "لم يُرفع قالب بعد".
    void setState(const QString &fileName, bool uploading, const QString &progressText, bool removing, bool pageBusy);

    QLabel *statusLabel() const { return m_status; }
    QToolButton *uploadButton() const { return m_upload; }
    QToolButton *removeButton() const { return m_remove; }

signals:
    void uploadRequested();
    void removeRequested();

private:
    QLabel *m_status = nullptr;
    QToolButton *m_upload = nullptr;
    QToolButton *m_remove = nullptr;
    QProgressBar *m_uploadBusy = nullptr;
    QProgressBar *m_removeBusy = nullptr;
};

// The system administrator's page of every school's PDF templates: the chosen school's four template types with the
// file in use, upload of a replacement, removal, and the school's separate result-card template.
class SEFTA_APP_EXPORT PdfTemplateManagementPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 maxTemplateBytes = 5242880;   // 5 MiB

    struct TemplateType {
        QString type;
        QString title;
        QString description;
        QString label;           // in the removal dialog and the messages
        QString uploadedMessage;
    };
    static const std::array<TemplateType, 4> &types();

    explicit PdfTemplateManagementPage(QWidget *parent = nullptr);
    ~PdfTemplateManagementPage() override;

    // The live list of schools, ordered by name; tests give one of their own before anything arrives.
    void setSchools(const QList<QJsonObject> &schools);
    void setSchoolsError(const QString &error);

    // A copy of school[pdfTemplates][entryKey] when that is a map, otherwise an empty map.
    static QJsonObject templateEntry(const QJsonObject &school, const QString &entryKey);
    // The school on show: the chosen one while it is listed, otherwise the first.
    QJsonObject shownSchool() const;
    const QString &chosenSchoolId() const { return m_chosenSchoolId; }
    bool isBusy() const;
    const QString &progressText() const { return m_progressText; }

    QCoro::Task<> uploadTemplate(QJsonObject school, QString type);
    QCoro::Task<> deleteTemplate(QJsonObject school, QString type);
    QCoro::Task<> openResultTemplate();

    PdfTemplateCard *card(int index) const { return m_cards.at(index); }
    QComboBox *schoolChooser() const { return m_chooser; }
    QToolButton *resultTemplateButton() const { return m_resultButton; }
    QStackedWidget *body() const { return m_body; }
    QLabel *bodyMessage() const { return m_bodyMessage; }
    SeftaMessageBar *messageBar() const { return m_messages; }

    static inline const QString notAvailableMessage = QStringLiteral("هذه الصفحة غير متاحة بعد في هذا الإصدار");
    static inline const QString tooLargeMessage = QStringLiteral("حجم القالب يجب ألا يتجاوز 5MB");

signals:
    void actionFinished();

private:
    void refresh();
    int typeIndex(const QString &type) const;

    QString m_chosenSchoolId;
    QString m_progressText;
    std::array<bool, 4> m_uploading{};
    std::array<bool, 4> m_removing{};
    QList<QJsonObject> m_schools;
    bool m_loaded = false;
    StreamSubscription m_subscription;

    QStackedWidget *m_body = nullptr;
    QLabel *m_bodyMessage = nullptr;
    QToolButton *m_resultButton = nullptr;
    QComboBox *m_chooser = nullptr;
    QList<PdfTemplateCard *> m_cards;
    SeftaMessageBar *m_messages = nullptr;
};
