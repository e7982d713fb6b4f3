#pragma once

#include <winscard.h>

#include <utility>

namespace vantel {

// A PC/SC resource manager context, released when dropped.
class TPcscContext {
public:
    TPcscContext() = default;
    TPcscContext(const TPcscContext&) = delete;
    TPcscContext& operator=(const TPcscContext&) = delete;
    ~TPcscContext() { Release(); }

    // The result of SCardEstablishContext; the context is held only on success.
    LONG Establish() {
        Release();
        SCARDCONTEXT context = 0;
        const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
        if (result == SCARD_S_SUCCESS) {
            context_ = context;
            valid_ = true;
        }
        return result;
    }
    void Release() {
        if (valid_) {
            SCardReleaseContext(context_);
            valid_ = false;
        }
    }
    bool Valid() const { return valid_; }
    SCARDCONTEXT Get() const { return context_; }

private:
    SCARDCONTEXT context_ = 0;
    bool valid_ = false;
};

// A connection to the card in one reader, left powered when dropped.
class TPcscCardHandle {
public:
    TPcscCardHandle() = default;
    TPcscCardHandle(const TPcscCardHandle&) = delete;
    TPcscCardHandle& operator=(const TPcscCardHandle&) = delete;
    ~TPcscCardHandle() { Disconnect(); }

    void Adopt(SCARDHANDLE handle, DWORD protocol) {
        Disconnect();
        handle_ = handle;
        protocol_ = protocol;
        valid_ = true;
    }
    void Disconnect(DWORD disposition = SCARD_LEAVE_CARD) {
        if (valid_) {
            SCardDisconnect(handle_, disposition);
            valid_ = false;
        }
    }
    bool Valid() const { return valid_; }
    SCARDHANDLE Get() const { return handle_; }
    void SetProtocol(DWORD protocol) { protocol_ = protocol; }
    const SCARD_IO_REQUEST* SendPci() const {
        return protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    }

private:
    SCARDHANDLE handle_ = 0;
    DWORD protocol_ = 0;
    bool valid_ = false;
};

}  // namespace vantel
