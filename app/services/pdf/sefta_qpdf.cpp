// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/pdf/sefta_qpdf.h"

#include "core/sefta_error.h"

#include <QDebug>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <mutex>
#include <vector>

namespace SeftaQpdf {

namespace {

void setBestCompressionOnce()
{
    // A process-wide setting of the library; set once, before any writer runs, so worker threads never race on it.
    static std::once_flag once;
    std::call_once(once, [] { Pl_Flate::setCompressionLevel(9); });
}

bool isContainer(QPDFObjectHandle &h)
{
    return h.isArray() || h.isDictionary() || h.isStream();
}

// A direct copy of a scalar that belongs to no document.
QPDFObjectHandle copyScalar(QPDFObjectHandle &h)
{
    switch (h.getTypeCode()) {
    case ::ot_boolean:
        return QPDFObjectHandle::newBool(h.getBoolValue());
    case ::ot_integer:
        return QPDFObjectHandle::newInteger(h.getIntValue());
    case ::ot_real:
        return QPDFObjectHandle::newReal(h.getRealValue());
    case ::ot_name:
        return QPDFObjectHandle::newName(h.getName());
    case ::ot_string:
        return QPDFObjectHandle::newString(h.getStringValue());
    default:
        return QPDFObjectHandle::newNull();
    }
}

} // namespace

Document::Document() = default;
Document::~Document() = default;

void rethrowAs(const QString &message)
{
    try {
        throw;
    } catch (const SeftaError &) {
        throw;
    } catch (const std::exception &e) {
        qDebug() << "pdf library:" << e.what();
        throw SeftaError::state(message);
    } catch (...) {
        throw SeftaError::state(message);
    }
}

std::unique_ptr<Document> open(const QByteArray &bytes, const OpenMessages &messages)
{
    auto doc = std::make_unique<Document>();
    doc->bytes = bytes;
    doc->pdf = std::make_unique<QPDF>();
    try {
        doc->pdf->setSuppressWarnings(true);
        doc->pdf->processMemoryFile("input.pdf", doc->bytes.constData(), size_t(doc->bytes.size()));
        // Reading the page tree now makes a damaged structure fail here rather than half-way through a job.
        doc->pdf->getAllPages();
    } catch (...) {
        // A file encrypted with a password we do not have fails to open at all; report it as encrypted.
        try {
            if (doc->pdf && doc->pdf->isEncrypted())
                throw SeftaError::state(messages.encrypted);
        } catch (const SeftaError &) {
            throw;
        } catch (...) {
        }
        rethrowAs(messages.damaged);
    }
    // Files protected only by an owner password open without one; they are refused just the same.
    if (doc->pdf->isEncrypted())
        throw SeftaError::state(messages.encrypted);
    return doc;
}

QByteArray write(QPDF &pdf, const std::function<void(int)> &progress, bool compressUnfiltered)
{
    setBestCompressionOnce();
    try {
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(compressUnfiltered);
        writer.setDecodeLevel(qpdf_dl_none);   // filtered streams (images, fonts) pass through untouched
        writer.setPreserveUnreferencedObjects(false);
        if (progress)
            writer.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>(progress));
        writer.write();
        std::unique_ptr<Buffer> buffer(writer.getBuffer());
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (...) {
        rethrowAs(QStringLiteral("تعذر كتابة ملف PDF"));
    }
}

QPDFObjectHandle copyForeign(QPDF &dest, QPDFObjectHandle foreign)
{
    // Pass 1: find every indirect object reachable from `foreign` and make its place in dest (a fresh stream for a
    // stream, a placeholder for anything else), so references can be translated before their targets are filled in.
    std::map<QPDFObjGen, QPDFObjectHandle> copies;
    std::vector<QPDFObjectHandle> indirect;
    std::vector<QPDFObjectHandle> stack{foreign};
    while (!stack.empty()) {
        QPDFObjectHandle h = stack.back();
        stack.pop_back();
        if (h.isIndirect()) {
            const QPDFObjGen og = h.getObjGen();
            if (copies.count(og))
                continue;
            // The place is an object of the same kind (never a null: a key set to a null is dropped at once),
            // filled in place in pass 2.
            if (h.isStream())
                copies[og] = dest.newStream();
            else if (h.isNull())
                copies[og] = QPDFObjectHandle::newNull(); // a reference that resolves to nothing
            else if (h.isArray())
                copies[og] = dest.makeIndirectObject(QPDFObjectHandle::newArray());
            else if (h.isDictionary())
                copies[og] = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
            else
                copies[og] = dest.makeIndirectObject(copyScalar(h));
            indirect.push_back(h);
        }
        if (h.isArray()) {
            for (auto &item : h.getArrayAsVector())
                if (item.isIndirect() || isContainer(item))
                    stack.push_back(item);
        } else if (h.isDictionary() || h.isStream()) {
            QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
            for (auto &[key, value] : dict.getDictAsMap())
                if (value.isIndirect() || isContainer(value))
                    stack.push_back(value);
        }
    }

    // Translates the direct part of one object into `root` (without recursion); references become references to
    // the copies.
    auto translateInto = [&copies](QPDFObjectHandle source, QPDFObjectHandle root) {
        auto leaf = [&copies](QPDFObjectHandle &value) {
            if (value.isIndirect())
                return copies.at(value.getObjGen());
            return copyScalar(value);
        };
        auto emptyLike = [](QPDFObjectHandle &value) {
            return value.isArray() ? QPDFObjectHandle::newArray() : QPDFObjectHandle::newDictionary();
        };
        struct Frame
        {
            QPDFObjectHandle source;
            QPDFObjectHandle target;
        };
        std::vector<Frame> frames{{source, root}};
        while (!frames.empty()) {
            Frame frame = frames.back();
            frames.pop_back();
            auto attach = [&](QPDFObjectHandle &child, const std::string *key) {
                QPDFObjectHandle copy;
                if (!child.isIndirect() && (child.isArray() || child.isDictionary())) {
                    copy = emptyLike(child);
                    frames.push_back({child, copy});
                } else {
                    copy = leaf(child);
                }
                if (key)
                    frame.target.replaceKey(*key, copy);
                else
                    frame.target.appendItem(copy);
            };
            if (frame.source.isArray()) {
                for (auto &item : frame.source.getArrayAsVector())
                    attach(item, nullptr);
            } else {
                for (auto &[key, value] : frame.source.getDictAsMap())
                    attach(value, &key);
            }
        }
    };
    auto translate = [&translateInto](QPDFObjectHandle source) {
        QPDFObjectHandle root = source.isArray() ? QPDFObjectHandle::newArray() : QPDFObjectHandle::newDictionary();
        translateInto(source, root);
        return root;
    };

    // Pass 2: fill in every copy.
    for (auto &h : indirect) {
        QPDFObjectHandle copy = copies.at(h.getObjGen());
        if (h.isStream()) {
            QPDFObjectHandle dict = translate(h.getDict());
            std::shared_ptr<Buffer> raw = h.getRawStreamData();
            QPDFObjectHandle filter = dict.hasKey("/Filter") ? dict.getKey("/Filter") : QPDFObjectHandle::newNull();
            QPDFObjectHandle parms = dict.hasKey("/DecodeParms") ? dict.getKey("/DecodeParms") : QPDFObjectHandle::newNull();
            copy.replaceStreamData(raw, filter, parms);
            QPDFObjectHandle target = copy.getDict();
            for (auto &[key, value] : dict.getDictAsMap())
                if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                    target.replaceKey(key, value);
        } else if (h.isArray() || h.isDictionary()) {
            translateInto(h, copy);
        }
    }
    if (foreign.isIndirect())
        return copies.at(foreign.getObjGen());
    if (foreign.isArray() || foreign.isDictionary())
        return translate(foreign);
    return copyScalar(foreign);
}

} // namespace SeftaQpdf
