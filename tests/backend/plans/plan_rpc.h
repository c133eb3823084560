#pragma once

// Calling a plan procedure as a real user of the test backend, and reading its answer or refusal.

#include "rule_world.h"

#include <QJsonDocument>
#include <QJsonObject>

// rpcAs and ok: rule_world.h.
inline QString messageOf(const sefta::test::HttpReply &r)
{
    return QJsonDocument::fromJson(r.body).object().value("message").toString();
}

inline QJsonObject answerOf(const sefta::test::HttpReply &r)
{
    return QJsonDocument::fromJson(r.body).object();
}
