#include "realtime_api.h"

#include "realtime_service.h"

#include <QWebSocket>

namespace sefta {

std::shared_ptr<void> registerRealtimeApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    (void)settings;
    auto service = std::make_shared<realtime::RealtimeService>(ctx, realtime::RealtimeService::optionsFromEnvironment());
    service->start();
    std::weak_ptr<realtime::RealtimeService> weak = service;
    server.setWebSocketHandler(QStringLiteral("/realtime/v1/websocket"), [weak](std::unique_ptr<QWebSocket> ws, QTcpSocket *connection) {
        if (auto s = weak.lock())
            s->accept(std::move(ws), connection);
        else if (ws)
            ws->abort();
    });
    return service;
}

} // namespace sefta
