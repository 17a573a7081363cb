#pragma once

// The telemetry client's classes, for headers that only pass them around.
class TestFlight;
class TFAppUpdater;
class TFApplicationInformation;
class TFCompatibility;
class TFCrypto;
class TFDeviceInfo;
class TFEventManager;
class TFLogManager;
class TFMessagePack;
class TFNetworkManager;
class TFReachability;
class TFSDKUpgradeManager;
class TFService;
class TFSessionManager;
class TFTimer;
class TFURLConnectionOperation;
class TFUpdateAlertPresenter;
class TF_OpenUDID;
