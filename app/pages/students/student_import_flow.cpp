#include "pages/students/student_import_flow.h"

#include "widgets/common/student_page_parts.h"
#include "platform/class_list_picker.h"
#include "services/students/student_import_service.h"
#include "services/students/student_register_service.h"
#include "shell/sefta_modal.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

QSet<const QWidget *> &busy()
{
    static QSet<const QWidget *> set;
    return set;
}

struct BusyMark
{
    const QWidget *context;
    explicit BusyMark(const QWidget *c) : context(c) { busy().insert(c); }
    ~BusyMark() { busy().remove(context); }
};

SeftaModal *reviewDialog(QWidget *context, const StudentImportReview &review)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("importReview"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(review.title()));
    layout->addWidget(new QLabel(StudentImportService::reviewPrompt()));
    auto *list = new QListWidget;
    list->setFixedSize(460, 360);
    for (int i = 0; i < review.count(); ++i)
        list->addItem(QString::number(i + 1) + QStringLiteral(" - ") + review.names.at(i));
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(StudentImportService::reviewCancelLabel(), QDialogButtonBox::RejectRole);
    QPushButton *accept = buttons->addButton(StudentImportService::reviewConfirmLabel(), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("reviewCancel"));
    accept->setObjectName(QStringLiteral("reviewAccept"));
    layout->addWidget(buttons);
    auto *modal = new SeftaModal(box);
    QObject::connect(accept, &QPushButton::clicked, modal, [modal] { modal->done(true); });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    return SeftaModal::open(context, modal);
}

} // namespace

bool StudentImportFlow::isBusy(const QWidget *context)
{
    return busy().contains(context);
}

QCoro::Task<int> StudentImportFlow::importStudents(QWidget *context, QJsonObject section, QString sectionId)
{
    if (isBusy(context))
        co_return 0;
    BusyMark mark(context);
    QPointer<QWidget> page(context);

    StudentImportReview review;
    try {
        const std::optional<ChosenClassList> file = co_await ClassListPicker::instance().pick(context);
        if (!file)
            co_return 0;
        review = co_await StudentImportService::readClassList(file->bytes, file->extension);
    } catch (...) {
        if (page)
            StudentPageParts::message(page, StudentImportService::readFailurePrefix()
                                                + StudentPageParts::errorText(std::current_exception()));
        co_return 0;
    }
    if (!page)
        co_return 0;
    if (review.isEmpty()) {
        StudentPageParts::message(page, StudentImportService::noNamesFoundMessage());
        co_return 0;
    }
    SeftaModal *dialog = reviewDialog(page, review);
    const QVariant answer = co_await dialog->waitForResult();
    if (!page || answer != QVariant(true))
        co_return 0;

    // Progress while the chunks are written.
    auto *progressBox = new QWidget;
    progressBox->setObjectName(QStringLiteral("importProgress"));
    progressBox->setLayoutDirection(Qt::RightToLeft);
    auto *progressLayout = new QVBoxLayout(progressBox);
    auto *progressText = new QLabel(QStringLiteral("جاري حفظ الطلاب..."));
    auto *bar = new QProgressBar;
    bar->setRange(0, review.count());
    progressLayout->addWidget(progressText);
    progressLayout->addWidget(bar);
    auto *progressModal = new SeftaModal(progressBox);
    progressModal->setDismissOnOutsideTap(false);
    progressModal->setDismissOnBack(false);
    SeftaModal::open(page, progressModal);
    QPointer<SeftaModal> progressGuard(progressModal);
    std::function<void(int, int)> progress = [progressGuard, bar, progressText](int saved, int total) {
        if (!progressGuard)
            return;
        bar->setRange(0, std::max(1, total));
        bar->setValue(saved);
        progressText->setText(QStringLiteral("تم حفظ ") + QString::number(saved) + QStringLiteral(" من ")
                              + QString::number(total) + QStringLiteral(" طالب"));
    };
    int created = 0;
    QString failure;
    try {
        created = co_await StudentRegisterService::writeImported(sectionId, section, review.names, std::move(progress));
    } catch (...) {
        failure = StudentPageParts::errorText(std::current_exception());
    }
    if (progressGuard)
        progressGuard->done();
    if (!page)
        co_return created;
    if (!failure.isEmpty()) {
        StudentPageParts::message(page, failure);
        co_return 0;
    }
    StudentPageParts::message(page, created == 0 ? StudentImportService::allNamesExistMessage()
                                                 : StudentImportService::importedMessage(created));
    co_return created;
}
