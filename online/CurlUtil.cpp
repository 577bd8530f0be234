#include "online/CurlUtil.h"

#include "Util/AppGlobals.h"
#include "Util/Trace.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/socket.h>

namespace {

std::mutex g_limitsMutex;
CurlUtil::Limits g_limits;

// The received body of a text operation, bounded by the reply cap.
struct ResponseBuffer
{
    std::string data;
    std::size_t cap = 0;
};

// The file of a download, what it holds so far and its cap (0: none).
struct DownloadTarget
{
    std::FILE* file = nullptr;
    std::size_t written = 0;
    std::size_t cap = 0;
};

// Replies are text: what follows a NUL byte is not part of it.
std::string upToFirstNul(const std::string& bytes)
{
    return bytes.substr(0, std::strlen(bytes.c_str()));
}

// Called by libcurl about once a second even while nothing arrives, so a stalled peer cannot hold up
// the end of the program, nor a caller that no longer wants the answer. `cancelled` is the caller's
// flag or null.
int abortWhenQuitting(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(cancelled);
    return IsAppQuitting() || (flag != nullptr && flag->load()) ? 1 : 0;
}

// libcurl's connections, opened close-on-exec from the start: a program started while a transfer
// runs must not hold the connection (nor learn its descriptor).
curl_socket_t openCloseOnExec(void*, curlsocktype, struct curl_sockaddr* address)
{
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

struct HeaderList
{
    curl_slist* list = nullptr;
    HeaderList()
    {
        list = curl_slist_append(list, "Content-Type: application/json");
        list = curl_slist_append(list, "Accept: */*");
    }
    ~HeaderList() { curl_slist_free_all(list); }
};

// What every transfer gets: https only (also for redirects), the CA file and nothing else, the bounds
// the quit check and connections opened close-on-exec.
void setCommonOptions(CURL* curl, const CurlUtil::Limits& limits, long timeout,
                      const CurlUtil::Options& options)
{
    const char* protocols = options.allowHttp ? "https,http" : "https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (options.timeout > 0)
        timeout = options.timeout;
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, CurlUtil::kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CAINFO, CurlUtil::kCaFile);
    // Without this, libcurl would also trust every certificate in the system's folder.
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Several threads transfer at once: no signals for the time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTime);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abortWhenQuitting);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA,
                     const_cast<void*>(static_cast<const void*>(options.cancelled)));
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openCloseOnExec);
}

long responseCode(CURL* curl)
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Runs the transfer (none once the program is quitting) and fills in the two result codes.
CURLcode perform(CURL* curl, int& curl_code, int& http_code)
{
    const CURLcode result = IsAppQuitting() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    if (result != CURLE_OK) {
        curl_code = result;
        http_code = -1;
    } else {
        curl_code = 0;
        http_code = static_cast<int>(responseCode(curl));
    }
    return result;
}

std::string failureText(CURLcode code, const std::string& received)
{
    return std::string("curl_easy_perform() failed:") + curl_easy_strerror(code) + ",response:" +
           upToFirstNul(received);
}

// GET or POST of a text reply. A null body means GET.
std::string textRequest(const std::string& url, const std::string* body, int& curl_code, int& http_code,
                        const CurlUtil::Options& options)
{
    CurlUtil::instance();
    const CurlUtil::Limits limits = CurlUtil::GetLimits();

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        curl_code = http_code = -2;
        return "curl_easy_init failed.";
    }

    HeaderList headers;
    ResponseBuffer buffer;
    buffer.cap = limits.maxTextBytes;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    if (body == nullptr)
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    }
    setCommonOptions(curl, limits, body == nullptr ? limits.getTimeout : limits.postTimeout, options);
    // A reply announced larger than the cap is refused before its body arrives.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxTextBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlUtil::WriteToMemory);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, CurlUtil::kUserAgent);

    std::string response;
    const CURLcode result = perform(curl, curl_code, http_code);
    response = result != CURLE_OK ? failureText(result, buffer.data) : upToFirstNul(buffer.data);
    curl_easy_cleanup(curl);
    return response;
}

} // namespace

CurlUtil::Limits CurlUtil::GetLimits()
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void CurlUtil::SetLimits(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

CurlUtil::CurlUtil()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

CurlUtil::~CurlUtil()
{
    curl_global_cleanup();
}

CurlUtil& CurlUtil::instance()
{
    static CurlUtil client;
    return client;
}

std::size_t CurlUtil::WriteToMemory(char* data, std::size_t size, std::size_t count, void* buffer)
{
    auto* target = static_cast<ResponseBuffer*>(buffer);
    const std::size_t bytes = size * count;
    if (target == nullptr)
        return 0;
    // A reply past the cap ends the transfer as a write error instead of growing without bound.
    if (bytes > target->cap - std::min(target->cap, target->data.size()))
        return 0;
    try {
        target->data.append(data, bytes);
    } catch (const std::bad_alloc&) {
        Util::Trace("not enough memory (realloc returned NULL)");
        return 0;
    }
    return bytes;
}

std::size_t CurlUtil::WriteToFile(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* download = static_cast<DownloadTarget*>(target);
    const std::size_t bytes = size * count;
    // A body past the cap ends the transfer as a write error; the file keeps what fitted before.
    if (download->cap != 0 && bytes > download->cap - std::min(download->cap, download->written))
        return 0;
    const std::size_t stored = std::fwrite(data, 1, bytes, download->file);
    download->written += stored;
    return stored;
}

std::size_t CurlUtil::DiscardBody(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

std::string CurlUtil::HttpGet(const std::string& url, int& curl_code, int& http_code, const Options& options)
{
    return textRequest(url, nullptr, curl_code, http_code, options);
}

std::string CurlUtil::HttpPost(const std::string& url, const std::string& body, int& curl_code,
                               int& http_code)
{
    return textRequest(url, &body, curl_code, http_code, Options());
}

void CurlUtil::DownloadFile(const std::string& url, const std::string& path, int& curl_code, int& http_code,
                            const Options& options)
{
    instance();
    const Limits limits = GetLimits();

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        curl_code = http_code = -2;
        return;
    }
    HeaderList headers;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    setCommonOptions(curl, limits, limits.downloadTimeout, options);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlUtil::WriteToFile);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // A body announced larger than the cap is refused before it arrives.
    if (options.maxBytes != 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));

    DownloadTarget target;
    target.cap = options.maxBytes;
    // Close-on-exec ("e"): a program started during the download (an encoder, xdg-open and the file
    // manager it starts, which outlives this program) would otherwise keep the installer open for
    // writing, and the installer could not be started then ("Text file busy").
    target.file = std::fopen(path.c_str(), "wbe");
    if (target.file == nullptr) {
        curl_code = http_code = -3;
        curl_easy_cleanup(curl);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    perform(curl, curl_code, http_code);
    std::fclose(target.file);
    curl_easy_cleanup(curl);
}

std::string CurlUtil::GetEffectiveUrl(const std::string& url, int& curl_code, int& http_code,
                                      const Options& options)
{
    instance();
    const Limits limits = GetLimits();

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        curl_code = http_code = -2;
        return std::string();
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    setCommonOptions(curl, limits, limits.lookupTimeout, options);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlUtil::DiscardBody);

    std::string effective;
    if (perform(curl, curl_code, http_code) != CURLE_OK) {
        Util::Trace("res is not CURLE_OK");
    } else {
        char* address = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address != nullptr)
            effective = address;
    }
    curl_easy_cleanup(curl);
    return effective;
}
