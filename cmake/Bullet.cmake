# Bullet as Debian ships it: pkg-config's "bullet" is the single-precision
# build. The float64 variants beside it must never be mixed in, so the
# configure step links a program that passes btScalar to the libraries and
# fails when the headers' precision and the libraries' disagree.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET GLOBAL bullet)
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "${BULLET_CFLAGS}")
set(CMAKE_REQUIRED_LIBRARIES ${BULLET_LINK_LIBRARIES})
string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
check_cxx_source_compiles([=[
#include <btBulletDynamicsCommon.h>
static_assert(sizeof(btScalar) == sizeof(float), "the engine is built for single-precision Bullet");
int main()
{
    btStaticPlaneShape plane(btVector3(0, 1, 0), btScalar(0));
    btSphereShape sphere(btScalar(1));
    btVector3 inertia;
    sphere.calculateLocalInertia(btScalar(2), inertia);
    return plane.getPlaneConstant() == btScalar(0) ? 0 : 1;
}
]=] WL_BULLET_PRECISION_MATCHES)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LIBRARIES)
if(NOT WL_BULLET_PRECISION_MATCHES)
  message(FATAL_ERROR "Bullet's headers and libraries disagree on precision (or Bullet is not the "
                      "single-precision build): check `pkg-config --cflags --libs bullet` and libbullet-dev")
endif()
