# The installed layout:
#   <prefix>/bin/quorvel
#   <prefix>/share/quorvel/quorvel.json           the deployment's issuer endpoint and key
#   <prefix>/share/quorvel/peer/                  the sidecar, its Node modules and a `node` link
#   <prefix>/share/applications/org.quorvel.Quorvel.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/org.quorvel.Quorvel.svg
# The program finds its resources at ../share/quorvel from its own folder. Without a
# peer/network.json the sidecar joins the public HyperDHT network.
include(GNUInstallDirs)

set(QUORVEL_ACTIVATION_URL "" CACHE STRING "The issuer's enrolment endpoint built into the installation")
set(QUORVEL_ISSUER_KEY "" CACHE STRING "The issuer's Ed25519 public key (unpadded base64url) built into the installation")
find_program(QUORVEL_NODE_EXECUTABLE node REQUIRED)

set(resources ${CMAKE_INSTALL_DATADIR}/quorvel)

if(TARGET quorvel)
    install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvel.json.in ${PROJECT_BINARY_DIR}/quorvel.json @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvel.json DESTINATION ${resources})

install(FILES ${PROJECT_SOURCE_DIR}/peer/peer.cjs ${PROJECT_SOURCE_DIR}/peer/package.json
              ${PROJECT_SOURCE_DIR}/peer/package-lock.json
        DESTINATION ${resources}/peer)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/peer/lib ${PROJECT_SOURCE_DIR}/peer/node_modules
        DESTINATION ${resources}/peer)
# The sidecar looks for its runtime in its own folder first; on Debian that is the system's Node.js.
install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${resources}/peer/node\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${QUORVEL_NODE_EXECUTABLE}\" \"\${link}\" SYMBOLIC)
")

install(FILES ${PROJECT_SOURCE_DIR}/data/org.quorvel.Quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.quorvel.Quorvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
