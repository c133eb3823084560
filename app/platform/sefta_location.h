#pragma once

#include "core/sefta_export.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>

// One position of the device: degrees, metres, metres per second.
struct SEFTA_APP_EXPORT SeftaPosition
{
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    double speed = 0;
    double heading = 0;
};

enum class SeftaLocationPermission { Denied, DeniedForever, WhileInUse, Always };

// The device's location service. The program uses one instance (Qt Positioning's default source unless another is
// installed); tests install a source they drive by hand. Desktop systems have no permission prompt: a usable source
// counts as granted while in use, no source as denied for good.
class SEFTA_APP_EXPORT SeftaLocationSource : public QObject
{
    Q_OBJECT
public:
    ~SeftaLocationSource() override = default;

    virtual bool serviceEnabled() = 0;
    virtual SeftaLocationPermission permission() = 0;
    virtual QCoro::Task<SeftaLocationPermission> requestPermission() = 0;
    // One position with high accuracy, or none when none came within the limit (or the source failed).
    virtual QCoro::Task<std::optional<SeftaPosition>> currentPosition(int timeoutMs) = 0;
    // Starts the stream of positions (positionUpdated), a new one only after the device moved the given distance.
    virtual void startUpdates(double distanceFilterMeters) = 0;
    virtual void stopUpdates() = 0;
    // Opens the system's location settings, or the program's own permission settings; false where the system has
    // no such page (the desktop opens Windows' location privacy page for both).
    virtual QCoro::Task<bool> openLocationSettings();
    virtual QCoro::Task<bool> openAppSettings();

    static SeftaLocationSource &instance();
    // Installs a source (owned); none puts the system's back.
    static void setInstance(std::unique_ptr<SeftaLocationSource> source);

signals:
    void positionUpdated(const SeftaPosition &position);
};

// A source driven by hand: what tests and a machine without a location service use.
class SEFTA_APP_EXPORT SeftaManualLocationSource : public SeftaLocationSource
{
    Q_OBJECT
public:
    bool enabled = true;
    SeftaLocationPermission granted = SeftaLocationPermission::WhileInUse;
    SeftaLocationPermission afterRequest = SeftaLocationPermission::WhileInUse;
    std::optional<SeftaPosition> fix;   // what currentPosition answers (none: no fix in time)
    bool updating = false;
    double distanceFilter = 0;
    int permissionRequests = 0;

    bool serviceEnabled() override { return enabled; }
    SeftaLocationPermission permission() override { return granted; }
    QCoro::Task<SeftaLocationPermission> requestPermission() override;
    QCoro::Task<std::optional<SeftaPosition>> currentPosition(int timeoutMs) override;
    void startUpdates(double distanceFilterMeters) override;
    void stopUpdates() override { updating = false; }
    int locationSettingsOpened = 0;
    int appSettingsOpened = 0;
    QCoro::Task<bool> openLocationSettings() override;
    QCoro::Task<bool> openAppSettings() override;
    // Delivers a position to the stream when it runs.
    void move(const SeftaPosition &position);
};
