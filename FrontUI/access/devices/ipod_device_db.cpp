/*
 * Builds one device object from a volume record, and never fails to produce it. It opens the track
 * database for the ID and name, reads the product type and serial number from text files at the
 * volume root, and opens the photo database, logging each failure and leaving that field null. The
 * free functions map a serial's last three characters, or else the product type, to a row of the
 * model tables, and find a listed device's row by its ID.
 */
#include "FrontUI/access/devices/ipod_device_db.h"

#include "FrontUI/access/devices/device_volumes.h"
#include "platform/foundation/log.h"
#include "platform/medialibrary/source_ids.h"

#include <QFile>
#include <QStringDecoder>

#include <cstring>

namespace velmora::access {

namespace {

constexpr qsizetype kDeviceIDDigits = 16;
constexpr const char* kUnknownName = "Unknow";
constexpr const char* kNoSerialMessage = "没有读取到正确的iPod序列号，请检查iPhoneDisk是否正常。";

const IpodModelRow* rowForModel(const char* modelNumber) {
    for (const IpodModelRow& row : ipod_info_table) {
        if (std::strcmp(row.modelNumber, modelNumber) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// The model number a whole product type stands for, or null.
const char* modelForProductType(const char* productType) {
    static const struct {
        const char* productType;
        const char* modelNumber;
    } types[] = {
        {"iPhone3,1", "C605"}, {"iPhone2,1", "C134"}, {"iPhone1,1", "B496"}, {"iPhone", "B384"},
        {"iPad2", "XX00"},     {"iPad2,1", "XX01"},   {"iPad2,2", "XX00"},   {"iPad", "C497"},
        {"iPad1,1", "C497"},   {"iPod3", "C011"},     {"iPod4", "C547"},     {"iPod", "B376"},
    };
    // Exact match only: a product type not in the list gives null, never its nearest entry.
    for (const auto& type : types) {
        if (std::strcmp(type.productType, productType) == 0) {
            return type.modelNumber;
        }
    }
    return nullptr;
}

QString utf8OrNull(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Any invalid byte sequence makes the whole name a null string, which the constructor then
    // replaces with the fallback name.
    return decoder.hasError() ? QString() : text;
}

const IpodModelRow* lookUp(const QString& serialNumber, const QString& productType) {
    const QByteArray serial = serialNumber.toUtf8();
    const QByteArray type = productType.toUtf8();
    // A null QString becomes a null pointer, so get_iPod_type is told "nothing read" rather than
    // handed an empty text.
    const IpodModelRow* row = get_iPod_type(serialNumber.isNull() ? nullptr : serial.constData(),
                                            productType.isNull() ? nullptr : type.constData());
    // get_iPod_type returns a row whenever it gets a serial of three or more characters, so this
    // entry is logged only for a null or shorter serial.
    if (!row) {
        foundation::logMessage(QString::fromUtf8(kNoSerialMessage));
    }
    return row;
}

} // namespace

ipodDeviceDB::ipodDeviceDB(const QVariantMap& deviceRecord)
    : iPodDB_(std::make_unique<CiPodDBControl>()),
      iPodDBReadPath_(deviceRecord.value(QLatin1String(kDeviceRecordPath)).toString()),
      deviceVolumePath_(deviceRecord.value(QLatin1String(kDeviceRecordAppend)).toString()) {
    // The reader answers 0 or less when the database cannot be read.
    if (iPodDB_->Read(QFile::encodeName(iPodDBReadPath_).constData()) <= 0) {
        foundation::logMessage(QStringLiteral("ipodDB 初始化失败."));
        // The ID and name stay null here; the flag asks for the database to be read again before
        // the next look-up.
        is_need_readiPodDB_ = true;
    } else {
        // Two plugged volumes may name one ID (GNUpod writes 0, a restored image repeats one):
        // the service's owner of source IDs decides, so both layers name the same player.
        QString id = QString::number(
            medialibrary::deviceSourceID(deviceVolumePath_, iPodDB_->GetDeviceID()), 16);
        foundation::logMessage(QStringLiteral("解析的设备 persistent id ：%1").arg(id));
        // Short hex IDs are left-padded: a source ID printed as "abc" becomes "0000000000000abc";
        // longer ones are kept as they are.
        if (id.size() < kDeviceIDDigits) {
            foundation::logMessage(QStringLiteral("设备 persistent id 少与16位,前面补‘0’"));
            id = id.rightJustified(kDeviceIDDigits, u'0');
        }
        deviceID_ = id;
        deviceName_ = utf8OrNull(iPodDB_->GetiPodName());
        if (deviceName_.isEmpty()) {
            deviceName_ = QString::fromLatin1(kUnknownName);
        }
        is_need_readiPodDB_ = false;
    }

    // A missing or unreadable info.ini gives an empty map, so deviceType_ is a null string and the
    // look-up below gets no product type.
    deviceType_ = readIniFile(deviceVolumePath_ + QStringLiteral("/info.ini"))
                      .value(QStringLiteral("ProductType"))
                      .toString();

    if (const std::optional<QByteArray> serial =
            readDeviceTextFile(deviceVolumePath_ + QStringLiteral("/serial_number.txt"))) {
        const QString text = QString::fromUtf8(*serial);
        // Only the text before the first space is kept: "XYZ123 rest" gives "XYZ123", and text
        // without a space is taken whole.
        const qsizetype space = text.indexOf(u' ');
        serialNumber_ = space < 0 ? text : text.left(space);
    }

    // The model is not needed by the photo manager: whatever was found, it gets 0.
    lookUp(serialNumber_, deviceType_);
    photoMgr_ = CPhotoManager::Create(
        QFile::encodeName(deviceVolumePath_ + QStringLiteral("/Photos/Thumbs")).constData(), 0);

    photoMgrReadPath_ = deviceVolumePath_ + QStringLiteral("/Photos/Photo Database");
    // Unlike the track database, a read result of 0 counts as success here; only a negative result
    // or a missing manager is logged, and the object is kept either way.
    if (!photoMgr_ || photoMgr_->Read(QFile::encodeName(photoMgrReadPath_).constData()) < 0) {
        foundation::logMessage(QStringLiteral("photoManager 初始化失败."));
    }
}

std::shared_ptr<ipodDeviceDB> ipodDeviceDB::initWithDeviceID(const QVariantMap& deviceRecord) {
    return std::make_shared<ipodDeviceDB>(deviceRecord);
}

ipodDeviceDB::~ipodDeviceDB() = default;

const IpodModelRow* get_iPod_type(const char* serialNumber, const char* productType) {
    if (!serialNumber) {
        return nullptr;
    }
    const std::size_t length = std::strlen(serialNumber);
    if (length < 3) {
        return nullptr;
    }
    // The suffix is the last three characters: for a ten-character serial it starts at index 7.
    const char* suffix = serialNumber + length - 3;
    for (const SerialSuffixModel& pair : serial_to_model_mapping) {
        if (std::strcmp(pair.suffix, suffix) == 0) {
            if (const IpodModelRow* row = rowForModel(pair.modelNumber)) {
                return row;
            }
            // A known suffix whose model has no table row ends the suffix search and falls through
            // to the product type.
            break;
        }
    }
    // The table's second row is the fallback whenever neither the serial nor the product type
    // gives a row.
    const IpodModelRow* unknown = &ipod_info_table[1];
    if (!productType) {
        return unknown;
    }
    const char* model = modelForProductType(productType);
    const IpodModelRow* row = model ? rowForModel(model) : nullptr;
    return row ? row : unknown;
}

const IpodModelRow* GetiPodModelInfo(const QString& deviceID,
                                     const std::vector<std::shared_ptr<ipodDeviceDB>>& devices) {
    for (const std::shared_ptr<ipodDeviceDB>& device : devices) {
        // The first device with a matching ID wins; its row is found as at construction, with the
        // same log entry when there is none.
        if (device->deviceID() == deviceID) {
            return lookUp(device->serialNumber(), device->deviceType());
        }
    }
    return nullptr;
}

} // namespace velmora::access
