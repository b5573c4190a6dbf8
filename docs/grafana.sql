SELECT
  UNIX_TIMESTAMP(TIMESTAMP(date, time)) AS time,
  CAST(REPLACE(TRIM(temperature), ',', '.') AS DOUBLE) AS temperature
FROM web_temperature1
WHERE $__unixEpochFilter(UNIX_TIMESTAMP(TIMESTAMP(date, time)))
  AND TRIM(temperature) REGEXP '^-?[0-9]+([.,][0-9]+)?$'
ORDER BY time, ID
