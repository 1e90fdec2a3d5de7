#include <GL/glew.h>

#include "views/pointcloud.h"
