// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bearingText, centreText, compassTarget, scaleText } from './scale';

describe('information bar texts', () => {
	it.each([
		[13, '1:68,247'],
		[0, '1:559,082,264'],
		[18, '1:2,133'],
		[12.5, '1:96,516']
	])('scale at zoom %s reads %s', (zoom, text) => {
		expect(scaleText(zoom, 'en-US')).toBe(text);
	});

	it('groups thousands per locale', () => {
		expect(scaleText(13, 'de-DE')).toBe('1:68.247');
	});

	it('shows the centre latitude first with three decimals', () => {
		expect(centreText(32.3764824, 105.0281562)).toBe('32.376°,105.028°');
		expect(centreText(-0.0004, 0)).toBe('-0.000°,0.000°');
	});

	it('shows the bearing with one decimal', () => {
		expect(bearingText(37.5)).toBe('37.5°');
		expect(bearingText(0)).toBe('0.0°');
	});

	it.each([
		[37.5, 180],
		[0, 180],
		[180, 0]
	])('the compass at bearing %s turns the map to %s', (bearing, target) => {
		expect(compassTarget(bearing)).toBe(target);
	});
});
