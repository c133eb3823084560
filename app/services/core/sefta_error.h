#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type that our own code raises. It carries the Arabic text that a page shows after its prefix
// ("تعذر ...: " + message()). Its kind says what went wrong:
//   State    - the operation cannot run now (nothing to export, not signed in, a record missing);
//   Argument - the caller passed invalid input (an empty name, a number out of range);
//   Format   - a file or a text was rejected (a damaged workbook, an unreadable PDF).
// The text of an error is its message alone, with no prefix naming the kind.
class SeftaError : public std::exception
{
public:
    enum class Kind { State, Argument, Format };

    SeftaError(Kind kind, QString message) : _kind(kind), _message(std::move(message)), _utf8(_message.toUtf8()) {}

    static SeftaError state(const QString &message) { return {Kind::State, message}; }
    static SeftaError argument(const QString &message) { return {Kind::Argument, message}; }
    static SeftaError format(const QString &message) { return {Kind::Format, message}; }

    Kind kind() const noexcept { return _kind; }
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    Kind _kind;
    QString _message;
    QByteArray _utf8;
};
