#include "platform/image_picker.h"

#include "core/sefta_error.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

class DesktopImagePicker final : public ImagePicker
{
public:
    QCoro::Task<std::optional<ChosenImage>> pick(QWidget *context, QString title) override
    {
        const QString path = QFileDialog::getOpenFileName(context, title, QString(),
                                                          QStringLiteral("الصور (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
        if (path.isEmpty())
            co_return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw SeftaError::format(QStringLiteral("تعذر فتح الملف المختار"));
        if (file.size() > maxFileBytes)
            throw SeftaError::format(QStringLiteral("حجم الصورة كبير جداً. اختر صورة أصغر من 20 ميغابايت"));
        co_return ChosenImage{file.readAll(), QFileInfo(path).fileName()};
    }

    QCoro::Task<QList<ChosenImage>> pickMany(QWidget *context, QString title) override
    {
        const QStringList paths = QFileDialog::getOpenFileNames(
            context, title, QString(), QStringLiteral("الصور (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)"));
        QList<ChosenImage> out;
        for (const QString &path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw SeftaError::format(QStringLiteral("تعذر فتح الملف المختار"));
            if (file.size() > maxFileBytes)
                throw SeftaError::format(QStringLiteral("حجم الصورة كبير جداً. اختر صورة أصغر من 20 ميغابايت"));
            out.append(ChosenImage{file.readAll(), QFileInfo(path).fileName()});
        }
        co_return out;
    }
};

std::unique_ptr<ImagePicker> &slot()
{
    static std::unique_ptr<ImagePicker> picker;
    return picker;
}

} // namespace

ImagePicker &ImagePicker::instance()
{
    if (!slot())
        slot() = std::make_unique<DesktopImagePicker>();
    return *slot();
}

void ImagePicker::setInstance(std::unique_ptr<ImagePicker> picker)
{
    slot() = std::move(picker);
}

QCoro::Task<QList<ChosenImage>> ImagePicker::pickMany(QWidget *context, QString title)
{
    const std::optional<ChosenImage> one = co_await pick(context, title);
    co_return one ? QList<ChosenImage>{*one} : QList<ChosenImage>{};
}

QCoro::Task<std::optional<ChosenImage>> FixedImagePicker::pick(QWidget *, QString)
{
    ++m_asked;
    // A copy: co_return of the member itself would move the answer out, and a second question would get no bytes.
    std::optional<ChosenImage> answer = m_answer;
    co_return answer;
}
