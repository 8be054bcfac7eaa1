#include "ImportSupport.h"
#include "SyntheticDem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <hdf5.h>
#include <hdf5_hl.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <cstring>

using namespace maptest;

namespace {

// The heights a file the user never named holds, as raw little-endian floats, 20 x 20.
constexpr float secretHeight = 1234.5f;
constexpr std::size_t gridCells = 400;

void writeTextAttribute(hid_t object, const char* name, const char* text) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, std::strlen(text));
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, text);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

// A coordinate variable as netCDF-4 keeps one: a dimension scale of 20 values.
hid_t writeAxis(hid_t file, const char* name, double first, double step, const char* units) {
    std::vector<double> values(20);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = first + step * static_cast<double>(i);
    }
    const hsize_t count = values.size();
    const hid_t space = H5Screate_simple(1, &count, nullptr);
    const hid_t axis =
        H5Dcreate2(file, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(axis, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5DSset_scale(axis, name);
    writeTextAttribute(axis, "units", units);
    H5Sclose(space);
    return axis;
}

// A netCDF-4 file of a 20 x 20 grid in degrees whose variable z keeps its bytes in `external`
// (HDF5's external storage), as any HDF5 writer can make it.
void writeExternalNetcdf(const std::string& path, const std::string& external) {
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t lat = writeAxis(file, "lat", 46.0195, -0.001, "degrees_north");
    const hid_t lon = writeAxis(file, "lon", 7.0005, 0.001, "degrees_east");
    const hsize_t dims[2] = {20, 20};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t layout = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_external(layout, external.c_str(), 0, gridCells * sizeof(float));
    const hid_t z = H5Dcreate2(file, "z", H5T_IEEE_F32LE, space, H5P_DEFAULT, layout, H5P_DEFAULT);
    ASSERT_GE(z, 0);
    H5DSattach_scale(z, lat, 0);
    H5DSattach_scale(z, lon, 1);
    H5Dclose(z);
    H5Pclose(layout);
    H5Sclose(space);
    H5Dclose(lat);
    H5Dclose(lon);
    H5Fclose(file);
}

// What GDAL's own netCDF driver reads at the middle of the file: the fixture does reach into
// the other file.
float heightGdalReads(const std::string& path) {
    GDALAllRegister();
    const char* const netcdf[] = {"netCDF", nullptr};
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER, netcdf, nullptr, nullptr);
    float height = 0;
    if (dataset == nullptr || GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 10, 10, 1, 1,
                                           &height, 1, 1, GDT_Float32, 0, 0) != CE_None) {
        height = 0;
    }
    GDALClose(dataset);
    return height;
}

void writeWithOptions(const char* driver, const std::string& path, const RasterGrid& grid,
                      const std::vector<const char*>& options) {
    const std::string made = path + ".plain";
    writeGeoTiff(made, grid,
                 std::vector<float>(static_cast<std::size_t>(grid.width) * grid.height, 500.0f),
                 GDT_Float32, nullptr);
    GDALDatasetH source = GDALOpen(made.c_str(), GA_ReadOnly);
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), source, FALSE,
                                       const_cast<char**>(options.data()), nullptr, nullptr);
    ASSERT_NE(copy, nullptr) << path;
    GDALClose(copy);
    GDALClose(source);
    GDALDeleteDataset(GDALGetDriverByName("GTiff"), made.c_str());
}

// A square GeoTIFF in UTM zone 32 of `side` pixels of `step` metres, every height `height`;
// `overviews`, when given, is named as its overviews in the file's own metadata.
void writeUtmTiff(const std::string& path, int side, double step, float height,
                  const char* overviews = nullptr) {
    GDALAllRegister();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, 1, GDT_Float32, nullptr);
    ASSERT_NE(dataset, nullptr) << path;
    double transform[6] = {500000.0, step, 0, 5200000.0, 0, -step};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    GDALSetSpatialRef(dataset, utm);
    OSRRelease(utm);
    if (overviews != nullptr) {
        GDALSetMetadataItem(dataset, "OVERVIEW_FILE", overviews, "OVERVIEWS");
    }
    std::vector<float> heights(static_cast<std::size_t>(side) * side, height);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, side, side,
                           heights.data(), side, side, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(dataset);
}

int overviewsGdalFinds(const std::string& path) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    const int count = dataset != nullptr ? GDALGetOverviewCount(GDALGetRasterBand(dataset, 1)) : -1;
    GDALClose(dataset);
    return count;
}

} // namespace

// A data file never makes import read a file the user did not name. netCDF-4 is HDF5, whose
// datasets may keep their bytes in other files (external storage, virtual datasets, external
// links) that the library reads unasked, so only classic netCDF is read; ERDAS Imagine names
// its spill and overview files itself, so it is not read at all. Each refusal says how to
// convert the file, and leaves nothing behind.
TEST(OtherFiles, FormatsThatReadOtherFilesAreRefused) {
    TempDir dir;
    writeBytes(dir.path("secret.bin"), encodeFloatsLE(std::vector<float>(gridCells, secretHeight)));
    writeExternalNetcdf(dir.path("external.nc"), dir.path("secret.bin"));
    ASSERT_EQ(heightGdalReads(dir.path("external.nc")), secretHeight);
    const RasterGrid grid{20, 20, {7.0, 0.001, 0, 46.02, 0, -0.001}, "EPSG:4326"};
    writeWithOptions("netCDF", dir.path("nc4.nc"), grid, {"FORMAT=NC4", nullptr});
    writeWithOptions("netCDF", dir.path("nc4c.nc"), grid, {"FORMAT=NC4C", nullptr});
    writeWithOptions("HFA", dir.path("dem.img"), grid, {nullptr});
    const std::string netcdf4 =
        " is an HDF5 file (netCDF-4, BAG, HDF-EOS), whose datasets may take their bytes from "
        "other files; import reads netCDF only in its classic forms, which hold all their data "
        "themselves (convert netCDF-4 with nccopy -k cdf5 IN.nc OUT.nc";
    expectFailures(
        dir,
        {
            {{"-i", dir.path("external.nc"), "--srs", "EPSG:4326"}, 1, "external.nc" + netcdf4},
            {{"-i", dir.path("external.nc")}, 1, "external.nc" + netcdf4},
            {{"-i", dir.path("nc4.nc")}, 1, "nc4.nc" + netcdf4},
            {{"-i", dir.path("nc4c.nc")}, 1, "nc4c.nc" + netcdf4},
            {{"-i", dir.path("dem.img")},
             1,
             "dem.img is an ERDAS Imagine file, which may keep its data in "
             "other files that it names (.ige, .rrd)"},
        });
}

// The classic forms, CDF-1 and CDF-2 (64-bit offsets) as GDAL writes them, are read.
TEST(OtherFiles, ClassicNetcdfIsRead) {
    TempDir dir;
    const RasterGrid grid{20, 20, {7.0, 0.001, 0, 46.02, 0, -0.001}, "EPSG:4326"};
    for (const char* format : {"FORMAT=NC", "FORMAT=NC2"}) {
        SCOPED_TRACE(format);
        writeWithOptions("netCDF", dir.path("classic.nc"), grid, {format, nullptr});
        const ImportedMap map = runImport(dir, dir.path("classic.nc"), 33, {"--keep-heights"});
        EXPECT_DOUBLE_EQ(map.at(16, 16), 500.0);
        std::remove(dir.path("classic.nc").c_str());
    }
}

// A raster may name any file as its overviews (OVERVIEW_FILE, in its .aux.xml or in a GeoTIFF's
// own metadata); GDAL opens it, and warping a fine raster to a small map takes the heights from
// there. Such a raster is refused; overviews found by the raster's own name (FILE.ovr) are read.
TEST(OtherFiles, OverviewsARasterNamesAreRefused) {
    TempDir dir;
    // 128 pixels of 500 m cover the map; the 1000 m "overview" is fine enough for 33 samples.
    const std::string secret = dir.path("secret.tif");
    writeUtmTiff(secret, 64, 1000.0, secretHeight);
    writeUtmTiff(dir.path("aux.tif"), 128, 500.0, 500.0f);
    writeBytes(dir.path("aux.tif.aux.xml"), [&] {
        const std::string xml = "<PAMDataset><Metadata domain=\"OVERVIEWS\"><MDI "
                                "key=\"OVERVIEW_FILE\">" +
                                secret + "</MDI></Metadata></PAMDataset>\n";
        return std::vector<unsigned char>(xml.begin(), xml.end());
    }());
    writeUtmTiff(dir.path("inner.tif"), 128, 500.0, 500.0f, secret.c_str());
    for (const char* name : {"aux.tif", "inner.tif"}) {
        ASSERT_EQ(overviewsGdalFinds(dir.path(name)), 1) << name;
    }
    const std::string named = " names " + secret + " as its overviews (OVERVIEW_FILE";
    expectFailures(dir, {
                            {{"-i", dir.path("aux.tif")}, 1, "aux.tif" + named},
                            {{"-i", dir.path("inner.tif")}, 1, "inner.tif" + named},
                        });

    writeUtmTiff(dir.path("side.tif"), 128, 500.0, 500.0f);
    GDALDatasetH side = GDALOpen(dir.path("side.tif").c_str(), GA_ReadOnly);
    int factor = 2;
    ASSERT_EQ(GDALBuildOverviews(side, "AVERAGE", 1, &factor, 0, nullptr, nullptr, nullptr),
              CE_None);
    GDALClose(side);
    ASSERT_EQ(overviewsGdalFinds(dir.path("side.tif")), 1);
    const ImportedMap map = runImport(dir, dir.path("side.tif"), 33, {"--keep-heights"});
    EXPECT_DOUBLE_EQ(map.at(16, 16), 500.0);
}
