#pragma once
// The program's only HTTP client: four blocking operations over libcurl's easy interface. Every
// operation reports two codes: curl_code (0 when the transfer completed, libcurl's error code otherwise,
// -2 when no handle could be made, -3 when a download target cannot be opened) and http_code (the
// response status of a completed transfer, -1 when it failed, else the same value as curl_code). A
// request succeeded only when curl_code is 0 and http_code is 200; deciding that is the caller's part.
//
// Every peer is verified against "cacert.pem" in the working folder, and only that file: the system's
// certificate folder is not consulted. Only https is spoken, also after a redirect (at most 30 of
// them), unless a caller allows plain http for one transfer. Every transfer is bounded: a connect
// time-out (which covers the address lookup), a low-speed limit and a whole-transfer time-out (which a
// caller may shorten), and text replies have a size cap, as have downloads whose caller names one. Once the program is quitting
// (IsAppQuitting) a running transfer ends at its next progress tick and no new one starts; a caller's
// own flag (Options::cancelled) ends its transfer the same way.
//
// Any thread may call any operation, also several at once; nothing is shared but libcurl's one-time
// set-up. Nothing here throws or logs.

#include <atomic>
#include <cstddef>
#include <string>

// A caller's choices for one transfer.
struct CurlTransferOptions
{
    long timeout = 0;        // whole transfer in seconds; 0 keeps the operation's own limit
    bool allowHttp = false;  // also plain http (for pictures only: nothing secret travels)
    // Set by the caller (from any thread) to end the transfer at its next progress tick, as quitting
    // does; it must outlive the operation. None: only quitting ends it early.
    const std::atomic<bool>* cancelled = nullptr;
    // DownloadFile: the largest body stored; a longer one, announced or not, ends the transfer as soon
    // as it passes the cap. 0: no cap.
    std::size_t maxBytes = 0;
};

class CurlUtil
{
public:
    // The bounds of every transfer, in seconds and bytes. Tests shorten them; the program keeps these
    // defaults.
    struct Limits
    {
        long getTimeout = 1000;       // HttpGet, whole transfer
        long postTimeout = 10;        // HttpPost, whole transfer
        long downloadTimeout = 1800;  // DownloadFile, whole transfer
        long lookupTimeout = 30;      // GetEffectiveUrl, whole transfer
        long connectTimeout = 30;     // address lookup, TCP and TLS set-up
        long lowSpeedLimit = 100;     // bytes per second ...
        long lowSpeedTime = 60;       // ... below which a transfer this long is given up
        std::size_t maxTextBytes = 1024 * 1024;  // largest reply of HttpGet and HttpPost
        long loginTimeout = 30;       // each transfer of the social login, whole transfer
        // Largest avatar picture; a real one is some tens of KiB.
        std::size_t maxPictureBytes = 4 * 1024 * 1024;
        // Largest installer; a real one is some tens of MiB.
        std::size_t maxInstallerBytes = std::size_t(512) * 1024 * 1024;
    };
    using Options = CurlTransferOptions;
    static Limits GetLimits();
    static void SetLimits(const Limits& limits);

    static constexpr long kMaxRedirects = 30;
    static constexpr const char* kUserAgent = "Vidmora_v1.0.1";
    static constexpr const char* kCaFile = "cacert.pem";

    // The process-wide client; the first call initialises libcurl (once, whichever thread comes first)
    // and libcurl is released at process exit.
    static CurlUtil& instance();

    // GET, following redirects. Returns the body up to its first NUL byte, or on a failed transfer
    // "curl_easy_perform() failed:" + libcurl's text + ",response:" + what arrived before the failure.
    static std::string HttpGet(const std::string& url, int& curl_code, int& http_code,
                               const Options& options = Options());
    // POST of a JSON text; redirects are not followed. Returns as HttpGet.
    static std::string HttpPost(const std::string& url, const std::string& body, int& curl_code,
                                int& http_code);
    // GET into a local file (created or truncated), following redirects. Whatever arrived stays in the
    // file in every case (never more than options.maxBytes); removing it is the caller's decision. A
    // body over the cap fails with CURLE_FILESIZE_EXCEEDED when its length was announced, else with
    // CURLE_WRITE_ERROR.
    static void DownloadFile(const std::string& url, const std::string& path, int& curl_code,
                             int& http_code, const Options& options = Options());
    // The address reached after all redirects (the URL itself when there are none), or "".
    static std::string GetEffectiveUrl(const std::string& url, int& curl_code, int& http_code,
                                       const Options& options = Options());

    // libcurl's write callbacks.
    static std::size_t WriteToMemory(char* data, std::size_t size, std::size_t count, void* buffer);
    static std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* target);
    static std::size_t DiscardBody(char* data, std::size_t size, std::size_t count, void* unused);

    CurlUtil(const CurlUtil&) = delete;
    CurlUtil& operator=(const CurlUtil&) = delete;

private:
    CurlUtil();
    ~CurlUtil();
};
