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

    QLabel *statusLabel() const { return _status; }
    QToolButton *uploadButton() const { return _upload; }
    QToolButton *removeButton() const { return _remove; }

signals:
    void uploadRequested();
    void removeRequested();

private:
    QLabel *_status = nullptr;
    QToolButton *_upload = nullptr;
    QToolButton *_remove = nullptr;
    QProgressBar *_uploadBusy = nullptr;
    QProgressBar *_removeBusy = nullptr;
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
    static QJsonObject _template(const QJsonObject &school, const QString &entryKey);
    // The school on show: the chosen one while it is listed, otherwise the first.
    QJsonObject shownSchool() const;
    const QString &chosenSchoolId() const { return _chosenSchoolId; }
    bool isBusy() const;
    const QString &progressText() const { return _progressText; }

    QCoro::Task<> _uploadTemplate(QJsonObject school, QString type);
    QCoro::Task<> _deleteTemplate(QJsonObject school, QString type);
    QCoro::Task<> _openResultTemplate();

    PdfTemplateCard *card(int index) const { return _cards.at(index); }
    QComboBox *schoolChooser() const { return _chooser; }
    QToolButton *resultTemplateButton() const { return _resultButton; }
    QStackedWidget *body() const { return _body; }
    QLabel *bodyMessage() const { return _bodyMessage; }
    SeftaMessageBar *messageBar() const { return _messages; }

    static inline const QString notAvailableMessage = QStringLiteral("هذه الصفحة غير متاحة بعد في هذا الإصدار");
    static inline const QString tooLargeMessage = QStringLiteral("حجم القالب يجب ألا يتجاوز 5MB");

signals:
    void actionFinished();

private:
    void refresh();
    int typeIndex(const QString &type) const;

    QString _chosenSchoolId;
    QString _progressText;
    std::array<bool, 4> _uploading{};
    std::array<bool, 4> _removing{};
    QList<QJsonObject> _schools;
    bool _loaded = false;
    StreamSubscription _subscription;

    QStackedWidget *_body = nullptr;
    QLabel *_bodyMessage = nullptr;
    QToolButton *_resultButton = nullptr;
    QComboBox *_chooser = nullptr;
    QList<PdfTemplateCard *> _cards;
    SeftaMessageBar *_messages = nullptr;
};
