// The object-file writer's images: an image of the hierarchy's materials is written beside the object
// file under its own file name.
#include <string>

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"

int qv_Img_SaveForObjectFile(QV::Graphics::GpuResource* resource, const char* folder) {
    auto* image = dynamic_cast<qvImage*>(resource ? resource->GetReferenceOwner() : nullptr);
    if (!image) return 0;
    const char* name = qv_Image_GetName(image);
    std::string file = name ? name : "";
    const std::size_t slash = file.find_last_of("\\/");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    if (file.empty()) return 0;  // an unnamed image has no file to be written as
    return qv_Img_SaveImage(image, (std::string(folder ? folder : "") + file).c_str());
}
