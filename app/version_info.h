#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace vantel {

// Reads the version information of an executable file once, at creation.
class TVersionInfo {
public:
    // Copies the name and reads at once; Valid() tells whether that worked. A failed
    // allocation of the buffer propagates.
    explicit TVersionInfo(const QString& fileName);

    bool Valid() const { return valid_; }
    QString FileName() const { return fileName_; }

    // Language then code page, 8 upper-case hexadecimal digits ("041904E3"); empty when unknown.
    QString GetTranslation() const;
    // One value of the string table of the first translation; empty when absent.
    QString GetStringValue(const QString& key) const;
    // "major.minor.release.build" from the fixed file information; empty when absent.
    QString GetFixedFileVersion() const;
    // The "FileVersion" text, or the fixed file version when that text is empty.
    QString GetFileVersion() const;

private:
    QString fileName_;
    std::uint32_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool valid_ = false;
};

}  // namespace vantel
