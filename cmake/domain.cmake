# nuve_check_domain(<setting>)
#
# Stops the configure step unless the cache variable <setting> holds a plain
# lower-case DNS name: the domain is pasted into the site address, the
# origin patterns and generated source, so nothing else may pass. The
# context generator checks the same and more (what an "xn--" label decodes
# to) when it runs; this catches the usual mistakes before anything builds.
function(nuve_check_domain setting)
  set(domain "${${setting}}")
  string(LENGTH "${domain}" length)
  set(why "")
  if(length EQUAL 0)
    set(why "it is empty")
  elseif(length GREATER 253)
    set(why "it is longer than 253 characters")
  elseif(NOT domain MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)*$")
    set(why "only lower-case letters, digits and '-' may make up its labels, with one dot between labels (no scheme, port, path or final dot)")
  else()
    string(REPLACE "." ";" labels "${domain}")
    foreach(label IN LISTS labels)
      string(LENGTH "${label}" label_length)
      if(label_length GREATER 63)
        set(why "the label \"${label}\" is longer than 63 characters")
      elseif(label MATCHES "^-|-$")
        set(why "the label \"${label}\" starts or ends with '-'")
      endif()
    endforeach()
    list(GET labels -1 last)
    if(NOT why AND last MATCHES "^([0-9]+|0x[0-9a-f]*)$")
      set(why "its last label reads as a number, which makes it an IPv4 address")
    endif()
  endif()
  if(why)
    message(FATAL_ERROR
      "${setting} is \"${domain}\", which is not a plain DNS name: ${why}. "
      "Give the service's bare domain, e.g. -D${setting}=nuve.example")
  endif()
endfunction()
