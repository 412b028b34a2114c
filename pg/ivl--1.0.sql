-- The date and time interval functions (CREATE EXTENSION ivl).
--
-- ivl_count and ivl_advance take the catalogue's intervals (MONTH, R445MON,
-- WEEKDAY17W, DTHOUR2, ...). They read no setting and no table, so they are
-- IMMUTABLE (on timestamptz STABLE: the session's TimeZone decides the wall
-- clock). ivl_count_custom and ivl_advance_custom also take custom intervals
-- (ivl.intervalds, ivl.libraries), which may read calendar tables: STABLE.
-- Every one is STRICT (NULL in, NULL out) and PARALLEL SAFE.

\echo Use "CREATE EXTENSION ivl" to load this file. \quit

CREATE FUNCTION ivl_count("interval" text, start date, "end" date) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_date'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start date, "end" date, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_date'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start date, n integer) RETURNS date
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_date'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start date, n integer, alignment text) RETURNS date
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_date'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start date, n integer, alignment text, base text) RETURNS date
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_date'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start timestamp, "end" timestamp) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_timestamp'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start timestamp, "end" timestamp, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_timestamp'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start timestamp, n integer) RETURNS timestamp
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_timestamp'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start timestamp, n integer, alignment text) RETURNS timestamp
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_timestamp'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start timestamp, n integer, alignment text, base text) RETURNS timestamp
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_timestamp'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start timestamptz, "end" timestamptz) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start timestamptz, "end" timestamptz, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start timestamptz, n integer) RETURNS timestamptz
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start timestamptz, n integer, alignment text) RETURNS timestamptz
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start timestamptz, n integer, alignment text, base text) RETURNS timestamptz
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start time, "end" time) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_time'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start time, "end" time, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_time'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start time, n integer) RETURNS time
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_time'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start time, n integer, alignment text) RETURNS time
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_time'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start time, n integer, alignment text, base text) RETURNS time
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_time'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start text, "end" text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count("interval" text, start text, "end" text, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start text, n integer) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start text, n integer, alignment text) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance("interval" text, start text, n integer, alignment text, base text) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION ivl_count_custom("interval" text, start date, "end" date) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_date'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start date, "end" date, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_date'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start date, n integer) RETURNS date
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_date'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start date, n integer, alignment text) RETURNS date
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_date'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start date, n integer, alignment text, base text) RETURNS date
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_date'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start timestamp, "end" timestamp) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_timestamp'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start timestamp, "end" timestamp, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_timestamp'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start timestamp, n integer) RETURNS timestamp
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_timestamp'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start timestamp, n integer, alignment text) RETURNS timestamp
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_timestamp'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start timestamp, n integer, alignment text, base text) RETURNS timestamp
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_timestamp'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start timestamptz, "end" timestamptz) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start timestamptz, "end" timestamptz, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start timestamptz, n integer) RETURNS timestamptz
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start timestamptz, n integer, alignment text) RETURNS timestamptz
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start timestamptz, n integer, alignment text, base text) RETURNS timestamptz
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_timestamptz'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start time, "end" time) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_time'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start time, "end" time, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_time'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start time, n integer) RETURNS time
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_time'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start time, n integer, alignment text) RETURNS time
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_time'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start time, n integer, alignment text, base text) RETURNS time
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_time'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start text, "end" text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_text'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_custom("interval" text, start text, "end" text, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_custom_text'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start text, n integer) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_text'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start text, n integer, alignment text) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_text'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_custom("interval" text, start text, n integer, alignment text, base text) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_custom_text'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;

-- Settings: they change the backend's session, so they run in the leader only.
CREATE FUNCTION ivl_option(name text, value text) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_option'
  LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION ivl_library(name text, source text) RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_library'
  LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION ivl_version() RETURNS text
  AS 'MODULE_PATHNAME', 'ivl_pg_version'
  LANGUAGE C STABLE PARALLEL SAFE;

-- Host numbers (double precision): days from 1960-01-01, seconds from its
-- midnight, the plain numbers of OBS. Every interval, custom ones included:
-- STABLE.
CREATE FUNCTION ivl_count_host("interval" text, start double precision, "end" double precision) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_host'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_count_host("interval" text, start double precision, "end" double precision, method text) RETURNS bigint
  AS 'MODULE_PATHNAME', 'ivl_pg_count_host'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_host("interval" text, start double precision, n double precision) RETURNS double precision
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_host'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_host("interval" text, start double precision, n double precision, alignment text) RETURNS double precision
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_host'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION ivl_advance_host("interval" text, start double precision, n double precision, alignment text, base text) RETURNS double precision
  AS 'MODULE_PATHNAME', 'ivl_pg_advance_host'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
