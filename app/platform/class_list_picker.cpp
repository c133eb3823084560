#include "platform/class_list_picker.h"

#include "core/sefta_error.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

class DesktopClassListPicker final : public ClassListPicker
{
public:
    QCoro::Task<std::optional<ChosenClassList>> pick(QWidget *context) override
    {
        const QString path = QFileDialog::getOpenFileName(context, QStringLiteral("اختر ملف قائمة الطلاب"), QString(),
                                                          QStringLiteral("PDF / Excel (*.pdf *.xlsx *.xls)"));
        if (path.isEmpty())
            co_return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw SeftaError::format(QStringLiteral("تعذر فتح الملف"));
        co_return ChosenClassList{file.readAll(), QFileInfo(path).suffix().toLower()};
    }
};

std::unique_ptr<ClassListPicker> &slot()
{
    static std::unique_ptr<ClassListPicker> picker;
    return picker;
}

} // namespace

ClassListPicker &ClassListPicker::instance()
{
    if (!slot())
        slot() = std::make_unique<DesktopClassListPicker>();
    return *slot();
}

void ClassListPicker::setInstance(std::unique_ptr<ClassListPicker> picker)
{
    slot() = std::move(picker);
}
