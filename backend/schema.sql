-- Tivalo's account service: the tables, procedures and realtime publication the program
-- calls, for a PostgreSQL database behind a REST and realtime gateway that runs each request
-- as the role `authenticated` with the caller's token claims in `request.jwt.claims`.
-- Every row belongs to one user; row-level security lets a caller see and change its own
-- rows only, and the realtime publication is filtered by the same policies.
--
-- Run once on an empty database: psql -v ON_ERROR_STOP=1 -f backend/schema.sql

begin;

-- The gateway's roles and the caller's id, where the hosting service does not already
-- provide them. A hosting service may grant both roles every new function by default, so
-- each function below takes back the grants of all three (`public` and the two roles) and
-- grants execution to the roles that call it only.
do $$ begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then create role anon nologin; end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then create role authenticated nologin; end if;
end $$;

create schema if not exists auth;
create or replace function auth.uid() returns text
  language sql stable
  as $$ select nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'sub', '') $$;
grant usage on schema auth to anon, authenticated;
-- auth.uid() and now_ms() below keep the grant every role has: policies and column defaults
-- run them as the caller.

-- The database's own clock in epoch milliseconds: every stamp and watermark is the server's.
create or replace function public.now_ms() returns bigint
  language sql stable
  as $$ select (extract(epoch from clock_timestamp()) * 1000)::bigint $$;

-- Synchronised entries: one row per user, box and key; deletions are tombstones in `value`.
create table if not exists public.sync_data (
  user_id    text   not null default auth.uid(),
  box        text   not null check (box in ('playlists', 'settings', 'history', 'history_meta', 'history_ts',
                                             'favorites', 'durations', 'sort_orders', 'custom_names',
                                             'custom_groups')),
  key        text   not null check (length(key) between 1 and 1024),
  value      jsonb  not null check (pg_column_size(value) <= 1048576),
  updated_at bigint not null default public.now_ms(),
  primary key (user_id, box, key)
);
create index if not exists sync_data_user_updated on public.sync_data (user_id, updated_at, box, key);

-- Whatever a client sends, the stored stamp is the database clock at the write.
create or replace function public.sync_data_stamp() returns trigger
  language plpgsql
  as $$ begin new.updated_at := public.now_ms(); return new; end $$;
revoke all on function public.sync_data_stamp() from public, anon, authenticated; -- triggers only
drop trigger if exists sync_data_stamp on public.sync_data;
create trigger sync_data_stamp before insert or update on public.sync_data
  for each row execute function public.sync_data_stamp();

-- Rows are never deleted by a client: a deletion is a tombstone, rows go with the account.
alter table public.sync_data enable row level security;
drop policy if exists sync_data_select on public.sync_data;
drop policy if exists sync_data_insert on public.sync_data;
drop policy if exists sync_data_update on public.sync_data;
create policy sync_data_select on public.sync_data for select to authenticated using (user_id = auth.uid());
create policy sync_data_insert on public.sync_data for insert to authenticated with check (user_id = auth.uid());
create policy sync_data_update on public.sync_data for update to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
grant select, insert, update on public.sync_data to authenticated;

-- One page of the caller's rows from `p_since` on, in (updated_at, box, key) order after the
-- keyset position of the previous page. Runs as the caller, so the policies above apply.
create or replace function public.sync_pull_page(p_since bigint, p_after_updated_at bigint, p_after_box text,
                                                 p_after_key text, p_limit integer)
  returns table (box text, key text, value jsonb, updated_at bigint)
  language sql stable security invoker
  as $$
    select s.box, s.key, s.value, s.updated_at
      from public.sync_data s
     where s.user_id = auth.uid()
       and s.updated_at >= p_since
       and (p_after_updated_at is null
            or (s.updated_at, s.box, s.key) > (p_after_updated_at, p_after_box, p_after_key))
     order by s.updated_at, s.box, s.key
     limit least(greatest(coalesce(p_limit, 1000), 1), 1000)
  $$;
revoke all on function public.sync_pull_page(bigint, bigint, text, text, integer) from public, anon, authenticated;
grant execute on function public.sync_pull_page(bigint, bigint, text, text, integer) to authenticated;

-- The account's devices.
create table if not exists public.registered_devices (
  user_id    text        not null default auth.uid(),
  device_id  text        not null check (device_id ~ '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$'),
  name       text        not null default '' check (length(name) <= 200),
  platform   text        not null default '' check (length(platform) <= 40),
  legacy_id  text,
  revoked    boolean     not null default false,
  created_at timestamptz not null default now(),
  last_login timestamptz,
  primary key (user_id, device_id)
);
-- The sign-in session that last registered the device, as the caller's token names it (a
-- session keeps its id when its token is refreshed): a revocation holds against it.
alter table public.registered_devices add column if not exists session_id text;
alter table public.registered_devices enable row level security;
drop policy if exists registered_devices_select on public.registered_devices;
drop policy if exists registered_devices_delete on public.registered_devices;
create policy registered_devices_select on public.registered_devices for select to authenticated
  using (user_id = auth.uid());
-- A device removes its own row at sign-out; revoking another goes through revoke_device.
-- A revoked row stays (the account's deletion takes it): it is what keeps the revoked
-- session from registering again, so the revoked device's own attempt at sign-out to remove
-- it removes nothing.
create policy registered_devices_delete on public.registered_devices for delete to authenticated
  using (user_id = auth.uid() and not revoked);
grant select, delete on public.registered_devices to authenticated;

-- Creates or refreshes the caller's row for this device. A revoked device stays revoked for
-- the session it had: that session registers nothing again, under this device's id or any
-- other. Signing in on the device again makes a new session, which registers it anew. Where
-- the session is unknown (a token without one, a row from before sessions were kept), a
-- revoked device stays revoked.
create or replace function public.register_device(p_device_id text, p_name text, p_platform text,
                                                  p_legacy_id text default null)
  returns jsonb
  language plpgsql security definer set search_path = public
  as $$
  declare
    caller text := auth.uid();
    caller_session text := nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'session_id', '');
    was_revoked boolean;
    row_session text;
  begin
    if caller is null then return jsonb_build_object('ok', false, 'reason', 'not_signed_in'); end if;
    -- Locked, so that a revocation running at the same time lands before or after, never
    -- between this check and the write.
    select revoked, session_id into was_revoked, row_session from registered_devices
     where user_id = caller and device_id = p_device_id for update;
    if was_revoked and (caller_session is null or row_session is null or row_session = caller_session)
       or exists (select 1 from registered_devices
                   where user_id = caller and revoked and session_id = caller_session) then
      return jsonb_build_object('ok', false, 'reason', 'revoked');
    end if;
    insert into registered_devices (user_id, device_id, name, platform, legacy_id, last_login, session_id)
         values (caller, p_device_id, left(coalesce(p_name, ''), 200), left(coalesce(p_platform, ''), 40),
                 nullif(p_legacy_id, ''), now(), caller_session)
    on conflict (user_id, device_id) do update
       set name = excluded.name, platform = excluded.platform, legacy_id = excluded.legacy_id,
           last_login = now(), session_id = excluded.session_id, revoked = false;
    return jsonb_build_object('ok', true);
  end $$;
revoke all on function public.register_device(text, text, text, text) from public, anon, authenticated;
grant execute on function public.register_device(text, text, text, text) to authenticated;

-- Marks one of the caller's own devices revoked; another user's device is never touched.
create or replace function public.revoke_device(p_device_id text)
  returns void
  language sql security definer set search_path = public
  as $$ update registered_devices set revoked = true where user_id = auth.uid() and device_id = p_device_id $$;
revoke all on function public.revoke_device(text) from public, anon, authenticated;
grant execute on function public.revoke_device(text) to authenticated;

-- Whether the account has a password (the sign-in methods screen asks).
create table if not exists public.user_security_status (
  user_id      text    primary key,
  has_password boolean not null default false
);
alter table public.user_security_status enable row level security;
drop policy if exists user_security_status_select on public.user_security_status;
create policy user_security_status_select on public.user_security_status for select to authenticated
  using (user_id = auth.uid());
grant select on public.user_security_status to authenticated;

-- Feedback and error reports: insert only, never read back by a client.
create table if not exists public.feedback (
  id                bigint generated always as identity primary key,
  user_id           text default auth.uid(),
  kind              text not null check (length(kind) <= 40),
  category          text not null default '' check (length(category) <= 80),
  message           text not null check (length(message) <= 20000),
  screen            text check (length(screen) <= 200),
  extra             jsonb check (pg_column_size(extra) <= 262144),
  client_created_at text,
  created_at        timestamptz not null default now()
);
-- The device and the sender, as every report describes them.
alter table public.feedback
  add column if not exists device_id    text check (length(device_id) <= 100),
  add column if not exists platform     text check (length(platform) <= 40),
  add column if not exists is_tv        boolean,
  add column if not exists app_version  text check (length(app_version) <= 40),
  add column if not exists build_number integer,
  add column if not exists os_version   text check (length(os_version) <= 200),
  add column if not exists device_model text check (length(device_model) <= 200),
  add column if not exists locale       text check (length(locale) <= 20),
  add column if not exists user_email   text check (length(user_email) <= 320);
alter table public.feedback enable row level security;
drop policy if exists feedback_insert on public.feedback;
create policy feedback_insert on public.feedback for insert to anon, authenticated
  with check (user_id is null or user_id = auth.uid());
grant insert on public.feedback to anon, authenticated;

-- The newest build: readable by everyone, written by the operators only.
create table if not exists public.app_updates (
  id                  bigint generated always as identity primary key,
  latest_version      text    not null,
  latest_build_number integer not null,
  title               text,
  release_notes       text,
  is_force_update     boolean not null default false,
  url_windows         text,
  url_linux           text,
  url_fallback        text,
  created_at          timestamptz not null default now()
);
alter table public.app_updates enable row level security;
drop policy if exists app_updates_select on public.app_updates;
create policy app_updates_select on public.app_updates for select to anon, authenticated using (true);
grant select on public.app_updates to anon, authenticated;

-- Activity pings (open, foreground...): one row per ping, written through the procedure.
create table if not exists public.activity_pings (
  id           bigint generated always as identity primary key,
  user_id      text,
  device_id    text not null,
  event        text not null check (length(event) <= 40),
  platform     text, is_tv boolean, app_version text, build_number text,
  os_version   text, device_model text, locale text,
  created_at   timestamptz not null default now()
);
alter table public.activity_pings enable row level security; -- procedure only

create or replace function public.tivalo_ping(p_device_id text, p_event text, p_platform text, p_is_tv boolean,
                                              p_app_version text, p_build_number text, p_os_version text,
                                              p_device_model text, p_locale text)
  returns void
  language sql security definer set search_path = public
  as $$
    insert into activity_pings (user_id, device_id, event, platform, is_tv, app_version, build_number,
                                os_version, device_model, locale)
    values (auth.uid(), left(p_device_id, 64), left(p_event, 40), left(p_platform, 40), p_is_tv,
            left(p_app_version, 40), left(p_build_number, 40), left(p_os_version, 200),
            left(p_device_model, 200), left(p_locale, 20))
  $$;
revoke all on function public.tivalo_ping(text, text, text, boolean, text, text, text, text, text)
  from public, anon, authenticated;
grant execute on function public.tivalo_ping(text, text, text, boolean, text, text, text, text, text)
  to anon, authenticated;

-- TV pairing: the TV registers a code with the SHA-256 hash of a verifier only it knows, a
-- signed-in phone claims the code, the TV polls with the verifier and then redeems the claim
-- through the pair-redeem edge function (which takes the row with take_pairing and mints
-- the TV's one-time sign-in). Whoever sees the code can claim it, never poll or redeem it.
-- The earlier form kept a poll secret and a session in the row: its rows were short-lived.
drop function if exists public.create_pairing(text, text);
drop function if exists public.pairing_status(text, text);
drop table if exists public.tv_pairings;
create table if not exists public.tv_pairing_codes (
  code          text primary key check (code ~ '^[A-Za-z0-9]{32}$'),
  verifier_hash text not null check (verifier_hash ~ '^[0-9a-f]{64}$'),
  created_at    timestamptz not null default now(),
  expires_at    timestamptz not null,
  claimed_by    text
);
alter table public.tv_pairing_codes enable row level security; -- no policy: procedures only

create or replace function public.create_pairing(p_code text, p_verifier_hash text)
  returns void
  language plpgsql security definer set search_path = public
  as $$ begin
    delete from tv_pairing_codes where expires_at < now();
    insert into tv_pairing_codes (code, verifier_hash, expires_at)
      values (p_code, p_verifier_hash, now() + interval '10 minutes');
  end $$;
revoke all on function public.create_pairing(text, text) from public, anon, authenticated;
grant execute on function public.create_pairing(text, text) to anon, authenticated;

create or replace function public.claim_pairing(p_code text)
  returns boolean
  language plpgsql security definer set search_path = public
  as $$ begin
    if auth.uid() is null then return false; end if;
    update tv_pairing_codes set claimed_by = auth.uid()
      where code = p_code and claimed_by is null and expires_at > now();
    return found;
  end $$;
revoke all on function public.claim_pairing(text) from public, anon, authenticated;
grant execute on function public.claim_pairing(text) to authenticated;

create or replace function public.pairing_status(p_code text, p_verifier text)
  returns boolean
  language sql stable security definer set search_path = public
  as $$
    select exists (
      select 1 from tv_pairing_codes
       where code = p_code and claimed_by is not null and expires_at > now()
         and verifier_hash = encode(sha256(convert_to(coalesce(p_verifier, ''), 'UTF8')), 'hex'))
  $$;
revoke all on function public.pairing_status(text, text) from public, anon, authenticated;
grant execute on function public.pairing_status(text, text) to anon, authenticated;

-- For the redeeming edge function only (it runs as the owner; no role of the gateway may
-- run it): the claimer of a claimed code whose verifier matches, taken once; null otherwise.
create or replace function public.take_pairing(p_code text, p_verifier text)
  returns text
  language sql security definer set search_path = public
  as $$
    delete from tv_pairing_codes
     where code = p_code and claimed_by is not null and expires_at > now()
       and verifier_hash = encode(sha256(convert_to(coalesce(p_verifier, ''), 'UTF8')), 'hex')
    returning claimed_by
  $$;
revoke all on function public.take_pairing(text, text) from public, anon, authenticated;

-- Playlists sent from the web site to a device code, fetched by that device.
create table if not exists public.remote_device_codes (
  code       text primary key check (code ~ '^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$'),
  device_id  text not null,
  platform   text not null default '',
  updated_at timestamptz not null default now()
);
create table if not exists public.remote_playlists (
  id         bigint generated always as identity primary key,
  code       text not null references public.remote_device_codes (code) on delete cascade,
  payload    jsonb not null check (pg_column_size(payload) <= 65536),
  created_at timestamptz not null default now()
);
alter table public.remote_device_codes enable row level security; -- procedures only
alter table public.remote_playlists enable row level security;    -- procedures only

create or replace function public.uzak_cihaz_kaydet(p_kod text, p_device_uuid text, p_platform text)
  returns jsonb
  language plpgsql security definer set search_path = public
  as $$ begin
    insert into remote_device_codes (code, device_id, platform) values (p_kod, p_device_uuid, left(coalesce(p_platform, ''), 40))
    on conflict (code) do update set updated_at = now()
      where remote_device_codes.device_id = excluded.device_id;
    if not found then return jsonb_build_object('ok', false, 'reason', 'kod_kullanimda'); end if;
    return jsonb_build_object('ok', true);
  end $$;
revoke all on function public.uzak_cihaz_kaydet(text, text, text) from public, anon, authenticated;
grant execute on function public.uzak_cihaz_kaydet(text, text, text) to anon, authenticated;

create or replace function public.uzak_bekleyen_listeleri_al(p_kod text, p_device_uuid text)
  returns jsonb
  language plpgsql security definer set search_path = public
  as $$
  declare lists jsonb;
  begin
    if not exists (select 1 from remote_device_codes where code = p_kod and device_id = p_device_uuid) then
      return jsonb_build_object('ok', false, 'reason', 'kod_yok');
    end if;
    with taken as (
      delete from remote_playlists where code = p_kod returning payload, created_at
    )
    select coalesce(jsonb_agg(payload order by created_at), '[]'::jsonb) into lists from taken;
    return jsonb_build_object('ok', true, 'listeler', lists);
  end $$;
revoke all on function public.uzak_bekleyen_listeleri_al(text, text) from public, anon, authenticated;
grant execute on function public.uzak_bekleyen_listeleri_al(text, text) to anon, authenticated;

-- Realtime: change events of the user's rows. The publication carries whole rows (the old
-- row's identity for deletes), and the gateway delivers an event only to subscribers that
-- the select policies above let read the row.
alter table public.sync_data replica identity full;
alter table public.registered_devices replica identity full;
do $$ begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
end $$;
do $$ begin
  begin alter publication supabase_realtime add table public.sync_data; exception when duplicate_object then null; end;
  begin alter publication supabase_realtime add table public.registered_devices; exception when duplicate_object then null; end;
end $$;

-- The same events as notifications, for a gateway (or a test) that listens instead of
-- reading the publication. A notification names the changed row and its owner, never what
-- the row holds: any session of the database may listen, whoever it runs as, and a payload
-- may not pass 8,000 bytes where one value may hold 1 MiB. The listener reads the row itself,
-- as its owner and so under the policies above; a deleted row is named by its key columns.
create or replace function public.notify_row_change() returns trigger
  language plpgsql
  as $$
  declare
    changed record;
    named jsonb;
  begin
    if tg_op = 'DELETE' then changed := old; else changed := new; end if;
    if tg_table_name = 'sync_data' then
      named := jsonb_build_object('box', changed.box, 'key', changed.key);
    else
      named := jsonb_build_object('device_id', changed.device_id);
    end if;
    perform pg_notify('row_changes', (jsonb_build_object('table', tg_table_name, 'type', tg_op,
                                                         'user_id', changed.user_id) || named)::text);
    return null;
  end $$;
revoke all on function public.notify_row_change() from public, anon, authenticated; -- triggers only
drop trigger if exists sync_data_notify on public.sync_data;
create trigger sync_data_notify after insert or update or delete on public.sync_data
  for each row execute function public.notify_row_change();
drop trigger if exists registered_devices_notify on public.registered_devices;
create trigger registered_devices_notify after update on public.registered_devices
  for each row execute function public.notify_row_change();

commit;
