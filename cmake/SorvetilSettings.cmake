# Deployment settings: compiled-in defaults that an environment variable of the same name
# overrides at run time. Defaults never point off this machine.
set(SORVETIL_LIVE_API_HOST "127.0.0.1:8901" CACHE STRING "live-API host (scheduling, log control)")
set(SORVETIL_STATS_HOST "127.0.0.1:8902" CACHE STRING "statistics host (engine reports, service statistics)")
set(SORVETIL_UPLOAD_ADDR_URL "http://127.0.0.1:8903/" CACHE STRING "upload-address service (private road)")
set(SORVETIL_RESCHEDULE_TOKEN "40712" CACHE STRING "re-schedule play token")
set(SORVETIL_RTCP_CNAME "live.sorvetil.local" CACHE STRING "CNAME of every SDES chunk the engine sends")
set(SORVETIL_DEFAULT_UPLOAD_TOKEN "40712" CACHE STRING "default upload token (RTP road)")
set(SORVETIL_VIRTUAL_CAMERA_NAME "Sorvetil Virtual Camera" CACHE STRING
  "friendly name of the deployment's virtual camera, listed first among the cameras")
set(SORVETIL_PAGE_DOMAINS "sorvetil.local,sorvetil.test" CACHE STRING
  "domains of the service's web pages, separated by commas: the plug-ins act only for pages on or below them, and the register mode puts them into the browser's local-intranet zone")
set(SORVETIL_NPAPI_PLUGIN_DOMAIN "sorvetil.local" CACHE STRING
  "domain part of the NPAPI plug-in's id under the browsers' plug-in key (@<domain>/nplive)")
set(SORVETIL_DISPLAY_NAME "Sorvetil Live Plug-in" CACHE STRING
  "the product's display name: the NPAPI plug-in's registered description and product name")
