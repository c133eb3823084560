#pragma once

// Calling a plan procedure as a real user of the test backend, and reading its answer or refusal.

#include "access_harness.h"

#include <QJsonDocument>
#include <QJsonObject>

inline sefta::test::HttpReply rpcAs(const sefta::test::HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return sefta::test::request("POST", sefta::test::Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                                who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

inline bool ok(const sefta::test::HttpReply &r) { return r.status >= 200 && r.status < 300; }

inline QString messageOf(const sefta::test::HttpReply &r)
{
    return QJsonDocument::fromJson(r.body).object().value("message").toString();
}

inline QJsonObject answerOf(const sefta::test::HttpReply &r)
{
    return QJsonDocument::fromJson(r.body).object();
}
