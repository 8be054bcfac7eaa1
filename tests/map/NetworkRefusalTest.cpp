/*
 * Runs the import command against a loopback server that only counts connections, so a refusal is
 * judged by the tool's own message and exit code and also by whether any request got out. One test
 * feeds it rasters and paths through -i, the other feeds it coordinate systems through --srs. In
 * both, the server is built first because its port goes into the fixtures and arguments, the
 * directory listing is taken once the fixtures exist, and the connection count is read after the
 * runs.
 */
#include "ImportSupport.h"
#include "SyntheticDem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace maptest;

namespace {

// A server on 127.0.0.1 that counts the connections made to it and answers none of them.
class CountingServer {
public:
    // Binding to port 0 lets the kernel pick a free port, and getsockname then writes the chosen
    // one back into address. The || chain keeps the calls in order and stops at the first that
    // fails.
    CountingServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
        // Started last, because serve() polls fd as soon as it runs. A client that connects before
        // the thread gets going waits in the listen queue and is still counted.
        worker = std::thread([this] { serve(); });
    }
    // The thread must be joined before fd is closed, since serve() may still be polling it or
    // accepting on it. The join takes about 50 ms at most, the length of one poll.
    ~CountingServer() {
        stopping = true;
        worker.join();
        ::close(fd);
    }
    // The thread holds a pointer to this object, and the destructor closes fd, so a copy would
    // share both.
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    int connections() const { return accepted; }

private:
    void serve() {
        while (!stopping) {
            pollfd waiting{fd, POLLIN, 0};
            // The timeout is what lets the loop notice stopping when nobody connects; a wait
            // without one would block the destructor's join.
            if (::poll(&waiting, 1, 50) == 1) {
                const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++accepted;
                    ::close(client);
                }
            }
        }
    }

    int fd = -1;
    int port = 0;
    // Both are atomic because two threads use them: the test's thread sets stopping and reads
    // accepted, while the worker does the reverse.
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::thread worker;
};

std::vector<unsigned char> bytesOf(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The source goes into the XML unescaped, so it must hold no & or <. The grid is the one the first
// test gives local.tif: 20 x 20 cells of 0.001 degrees from 7 E, 46 N.
std::string vrtReading(const std::string& source) {
    return "<VRTDataset rasterXSize=\"20\" rasterYSize=\"20\">\n"
           "  <SRS>EPSG:4326</SRS>\n"
           "  <GeoTransform>7.0, 0.001, 0, 46.0, 0, -0.001</GeoTransform>\n"
           "  <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
           "    <SimpleSource>\n"
           "      <SourceFilename>" +
           source +
           "</SourceFilename>\n"
           "      <SourceBand>1</SourceBand>\n"
           "    </SimpleSource>\n"
           "  </VRTRasterBand>\n"
           "</VRTDataset>\n";
}

} // namespace

// Files and paths that would make GDAL fetch from a server, or read files a map file names,
// are refused before any request: one line, exit 1, no output, and the server sees nothing.
TEST(NetworkRefusal, NoInputReachesTheNetwork) {
    CountingServer server;
    TempDir dir;
    const RasterGrid grid{20, 20, {7.0, 0.001, 0, 46.0, 0, -0.001}, "EPSG:4326"};
    writeGeoTiff(dir.path("local.tif"), grid, std::vector<float>(400, 500.0f), GDT_Float32,
                 nullptr);
    writeBytes(dir.path("remote.vrt"), bytesOf(vrtReading(server.url("x.tif"))));
    writeBytes(dir.path("vsicurl.vrt"), bytesOf(vrtReading("/vsicurl/" + server.url("x.tif"))));
    // This one names only a local file and is refused all the same: the rule goes by the format,
    // not by where the source points.
    writeBytes(dir.path("local.vrt"), bytesOf(vrtReading(dir.path("local.tif"))));
    // A VRT dressed as a GeoTIFF.
    writeBytes(dir.path("disguised.tif"), bytesOf(vrtReading(server.url("y.tif"))));
    writeBytes(dir.path("wms.xml"),
               bytesOf("<GDAL_WMS><Service name=\"TMS\"><ServerUrl>" +
                       server.url("${z}/${x}/${y}") +
                       "</ServerUrl></Service><DataWindow><UpperLeftX>-180</UpperLeftX>"
                       "<UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX>"
                       "<LowerRightY>-90</LowerRightY><TileLevel>2</TileLevel>"
                       "<TileCountX>1</TileCountX><TileCountY>1</TileCountY></DataWindow>"
                       "<Projection>EPSG:4326</Projection><BlockSizeX>256</BlockSizeX>"
                       "<BlockSizeY>256</BlockSizeY><BandsCount>1</BandsCount></GDAL_WMS>"));
    const std::vector<std::string> made = dir.list();
    // The tiles.zip of the last case is never written, so its expected message shows that the form
    // of the path is refused, not that opening it failed.
    const struct {
        std::string input;
        std::string mentions;
    } cases[] = {
        {dir.path("remote.vrt"), "remote.vrt is a Virtual Raster file, which may name other"},
        {dir.path("vsicurl.vrt"), "vsicurl.vrt is a Virtual Raster file"},
        {dir.path("local.vrt"), "local.vrt is a Virtual Raster file"},
        {dir.path("disguised.tif"), "disguised.tif is a Virtual Raster file"},
        {dir.path("wms.xml"), "wms.xml is a GDAL WMS description, which fetches its data from"},
        {"/vsicurl/" + server.url("x.tif"), "import reads local files only"},
        {server.url("x.tif"), "import reads local files only"},
        {"/vsizip/" + dir.path("tiles.zip") + "/x.tif", "import reads local files only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Each input is tried alone and then after a good local.tif, so a check that looked only
        // at the first -i would fail here. With 8 cases that makes 16 runs.
        for (const bool asSecondTile : {false, true}) {
            std::vector<std::string> args = {"import", "-o", dir.path("out.raw"), "--size", "33"};
            if (asSecondTile) {
                args.insert(args.end(), {"-i", dir.path("local.tif")});
            }
            args.insert(args.end(), {"-i", c.input});
            const RunResult run = runTool(args);
            EXPECT_EQ(run.exitCode, 1);
            expectOneErrorLine(run, c.mentions);
            // An output file, whole or partial, would show up as an extra name in the listing.
            EXPECT_EQ(dir.list(), made);
        }
    }
    EXPECT_EQ(server.connections(), 0);
}

// --srs may name a file, and GDAL reads a coordinate system from a /vsi path wherever the text
// holds one: at its start, after ESRI:: or DICT:, with or without a scheme or a "://". Each
// spelling is refused as a network address before GDAL sees it, and the server sees nothing.
TEST(NetworkRefusal, NoCoordinateSystemReachesTheNetwork) {
    CountingServer server;
    TempDir dir;
    const RasterGrid grid{20, 20, {500000.0, 30.0, 0, 5200000.0, 0, -30.0}, ""};
    writeGeoTiff(dir.path("bare.tif"), grid, std::vector<float>(400, 500.0f), GDT_Float32, nullptr);
    const std::string address = server.url("x.prj");                 // http://127.0.0.1:PORT/x.prj
    const std::string bare = address.substr(address.find("//") + 2); // 127.0.0.1:PORT/x.prj
    const std::string escaped = "http%3A%2F%2F" + bare;
    // Only the first spelling holds a literal "://". The others encode it, drop the scheme, start
    // with blanks or use backslashes, so a search for "://" alone would let them through.
    const std::vector<std::string> spellings = {
        "/vsicurl?url=" + address,
        "/vsicurl?url=" + escaped,
        "/vsicurl/" + bare,
        "  /vsicurl/" + bare,
        "ESRI::/vsicurl/" + bare,
        "ESRI::/vsicurl?url=" + bare,
        "ESRI::/vsicurl?url=http:%2F%2F" + bare,
        "DICT:/vsicurl/" + bare + ",32632",
        "ESRI::\\vsicurl\\" + bare,
    };
    const std::vector<std::string> made = dir.list();
    for (const std::string& srs : spellings) {
        SCOPED_TRACE(srs);
        const RunResult run = runTool({"import", "-i", dir.path("bare.tif"), "-o",
                                       dir.path("out.raw"), "--size", "33", "--srs", srs});
        // A refused --srs value ends with exit 2, unlike the refused input files of the test
        // above, which end with 1.
        EXPECT_EQ(run.exitCode, 2);
        expectOneErrorLine(run, "--srs takes a coordinate system or a local file, not the "
                                "network address");
        EXPECT_EQ(dir.list(), made);
    }
    EXPECT_EQ(server.connections(), 0);
    // A local file whose path holds "/vsi" within it is no GDAL virtual path, and is read.
    std::filesystem::create_directory(dir.path("vsicurl"));
    // The full path contains "/vsicurl/utm.prj" after the temporary directory's own path, so a
    // check that searched for "/vsi" anywhere would wrongly refuse it.
    const std::string utm = dir.path("vsicurl/utm.prj");
    writeBytes(utm, bytesOf("+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs\n"));
    const ImportedMap map = runImport(dir, dir.path("bare.tif"), 33, {"--srs", utm});
    EXPECT_EQ(map.heights.size(), 33u * 33u);
}
